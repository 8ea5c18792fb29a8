// Where the lookups go. The maker's service address and the Trakt client id are build
// settings of the host, read once from it; the addresses of Trakt and YouTube are fixed here.
// Tests and the browser outside the shell set them with `useServiceSettings`.
import { invoke, shellCan } from "../shell";

export interface ServiceSettings {
  /** The maker's web service, without a trailing "/"; empty when the build has none. */
  serviceUrl: string;
  /** Empty when the build has none: films and series then come from the service alone. */
  traktClientId: string;
  traktApiUrl: string;
  /** Where a film's or series' page lives, for the links of title matches. */
  traktWebUrl: string;
  /** YouTube's oEmbed endpoint. */
  oEmbedUrl: string;
  /** YouTube's image host, for a video's standard thumbnail. */
  youtubeImageUrl: string;
}

export const defaultServiceSettings: ServiceSettings = {
  serviceUrl: "",
  traktClientId: "",
  traktApiUrl: "https://api.trakt.tv",
  traktWebUrl: "https://trakt.tv",
  oEmbedUrl: "https://www.youtube.com/oembed",
  youtubeImageUrl: "https://i.ytimg.com",
};

let settings: Promise<ServiceSettings> | null = null;

const text = (value: unknown) => (typeof value === "string" ? value : "");

async function fromHost(): Promise<ServiceSettings> {
  try {
    const answer = (await invoke("service_settings")) as Record<string, unknown> | null;
    return {
      ...defaultServiceSettings,
      serviceUrl: text(answer?.serviceUrl).replace(/\/+$/, ""),
      traktClientId: text(answer?.traktClientId),
    };
  } catch (error) {
    console.warn("the service settings could not be read:", error);
    return defaultServiceSettings;
  }
}

/** The settings in force: those set last, else the host's build settings, else none. */
export function serviceSettings(): Promise<ServiceSettings> {
  settings ??= shellCan("service_settings") ? fromHost() : Promise.resolve(defaultServiceSettings);
  return settings;
}

/** Replaces the settings (tests, the page outside the shell); null reads them again. */
export function useServiceSettings(next: Partial<ServiceSettings> | null): void {
  settings = next === null ? null : Promise.resolve({ ...defaultServiceSettings, ...next });
}

/** The maker's web service inside the desktop shell, nothing outside it or when unset. */
export async function makerServiceUrl(): Promise<string | undefined> {
  if (!shellCan("service_settings")) return undefined;
  return (await serviceSettings()).serviceUrl || undefined;
}

/**
 * Whether titles of the kind can be looked up at all: books only through the maker's service,
 * films and series through it or through Trakt.
 */
export async function hasTitleSearch(kind: "book" | "film" | "series"): Promise<boolean> {
  const { serviceUrl, traktClientId } = await serviceSettings();
  return serviceUrl !== "" || (kind !== "book" && traktClientId !== "");
}
