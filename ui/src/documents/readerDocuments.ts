// Plugs the document page into the card reader: the reader's elements and the canvas
// controller's loaders and progress reports become what the document page works with.
import type { Card } from "../model/card";
import { openExternalUrl, shellCan } from "../shell";
import type { ReaderDocumentHost, ReaderDocuments } from "../reader/readerPorts";
import { DocumentReader } from "./documentReader";

export function createReaderDocuments(host: ReaderDocumentHost): ReaderDocuments {
  const { controller, hooks } = host;
  const section = (host.scroller.closest(".reader-book") as HTMLElement | null) ?? host.page;
  const openCard = (): Card | undefined => {
    const id = host.openCardId();
    return id === null ? undefined : controller.scene.cards.get(id);
  };
  return new DocumentReader({
    scroller: host.scroller,
    page: host.page,
    pageLine: host.pageLine,
    section,
    tools: host.tools,
    contents: host.contents,
    moreKey: host.moreKey,
    moreMenu: host.moreMenu,
    onDocumentPage: () => host.onDocumentPage(),
    onMainPage: () => host.openCardId() !== null && section.classList.contains("on-main"),
    openCard,
    sizingBlock: () => host.sizingBlock(),
    closeHoursMenu: () => host.closeHoursMenu(),
    showMainPage: () => host.showMainPage(),
    loadDocument: async (cardId) => {
      const served = await controller.content.loadDocument(cardId);
      return served === undefined
        ? undefined
        : { path: served.dataPath, url: served.url, release: () => undefined };
    },
    setPlaybackPosition: (cardId, fraction) =>
      controller.content.setPlaybackPosition(cardId, fraction),
    endPlayback: (cardId) => controller.content.endPlayback(cardId),
    openLink: (address) => void openExternalUrl(address),
    bookView: () => hooks.bookView(),
    setBookView: (mode) => hooks.setBookView(mode),
    openWithSystem: shellCan("open_in_data_folder")
      ? (card) => hooks.openWithSystem(card)
      : undefined,
  });
}
