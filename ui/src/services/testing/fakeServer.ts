// A fake web service on 127.0.0.1 for tests: routes answer by path (with the query), every
// request is logged, and nothing leaves the machine.
import http from "node:http";
import type { AddressInfo } from "node:net";

export interface FakeAnswer {
  status?: number;
  body?: string | Uint8Array | object;
  contentType?: string;
  /** Never answers: the request hangs until the server closes. */
  hang?: boolean;
}

export interface LoggedRequest {
  path: string;
  headers: http.IncomingHttpHeaders;
}

export type FakeRoute = (path: string) => FakeAnswer | undefined;

export interface FakeServer {
  url: string;
  requests: LoggedRequest[];
  /** Replaces the routes; a path no route answers gets 404 without a body. */
  route(routes: FakeRoute | Record<string, FakeAnswer>): void;
  close(): Promise<void>;
}

export async function startFakeServer(): Promise<FakeServer> {
  let answer: FakeRoute = () => undefined;
  const requests: LoggedRequest[] = [];
  const hanging: http.ServerResponse[] = [];
  const server = http.createServer((req, res) => {
    const path = req.url ?? "/";
    requests.push({ path, headers: req.headers });
    const found = answer(path) ?? { status: 404, body: "" };
    if (found.hang) return void hanging.push(res);
    const body =
      typeof found.body === "string" || found.body instanceof Uint8Array
        ? found.body
        : JSON.stringify(found.body ?? "");
    res.writeHead(found.status ?? 200, {
      "content-type":
        found.contentType ?? (typeof found.body === "object" ? "application/json" : "text/plain"),
      "access-control-allow-origin": "*",
    });
    res.end(body);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    requests,
    route(routes) {
      answer = typeof routes === "function" ? routes : (path) => routes[path];
    },
    close: () =>
      new Promise((done) => {
        for (const res of hanging) res.destroy();
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
