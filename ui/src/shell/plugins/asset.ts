// Addresses of local files for the web view: the host's asset scheme serves absolute paths
// inside the granted folders, with byte ranges for media.

export const assetOrigin = "asset://localhost";

/**
 * The address that loads the file at an absolute path. Each segment is percent-encoded on its
 * own, so relative links inside a served page still resolve beside it.
 */
export function assetUrl(path: string): string {
  const absolute = path.startsWith("/") ? path : `/${path}`;
  return assetOrigin + absolute.split("/").map(encodeURIComponent).join("/");
}
