// The web view cannot stream every recording from the data folder's address: such a file is
// played from a copy in memory instead, read through the same address, when it is small enough.

/** A recording up to this size may be held in memory to be played (bytes). */
export const inMemoryPlaybackLimit = 256 * 1024 * 1024;

type Fetcher = (url: string, init?: RequestInit) => Promise<Response>;

/** The size of the file at the address, from the answer to a one-byte range, or nothing. */
async function sizeOf(url: string, fetcher: Fetcher): Promise<number | undefined> {
  const probe = await fetcher(url, { headers: { Range: "bytes=0-0" } });
  await probe.body?.cancel().catch(() => undefined);
  const total = Number(probe.headers.get("Content-Range")?.split("/")[1]);
  return probe.ok && Number.isFinite(total) && total > 0 ? total : undefined;
}

/**
 * An object address holding a copy of the recording, or nothing when the address is already
 * one in memory, the file's size is unknown or above the limit, or the read fails. The caller
 * revokes the address.
 */
export async function memoryCopyOf(
  url: string,
  fetcher: Fetcher = (address, init) => fetch(address, init),
  limit = inMemoryPlaybackLimit,
): Promise<string | undefined> {
  if (url.startsWith("blob:") || url.startsWith("data:")) return undefined;
  try {
    const size = await sizeOf(url, fetcher);
    if (size === undefined || size > limit) return undefined;
    const whole = await fetcher(url);
    if (!whole.ok) return undefined;
    return URL.createObjectURL(await whole.blob());
  } catch {
    return undefined;
  }
}
