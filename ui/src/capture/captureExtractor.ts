// The article reader of the host's capture windows. The host runs this bundle in the capture
// script's own world, so the captured page's scripts can neither call nor replace it; the
// capture script hands it the settled page and sends back what it returns.
import { extractArticle, type Extraction } from "./articleExtraction";

declare global {
  interface Window {
    pelloryExtractArticle?: (html: string, url: string) => Promise<Extraction>;
  }
}

window.pelloryExtractArticle = extractArticle;
