// A document card the pointer rests on, or the one card selected, may be opened in the reader
// a moment later: the process that will read it starts now, so that its start (about a second on
// a busy machine) is not waited for when the reader opens. A card still being copied or measured
// (just dropped, under the pointer) starts none: the files of a drop are being measured then.
import type { CanvasController } from "../canvas/controller";
import { cardDocumentFile } from "../model/cardOpen";
import { prepareHostDocument } from "../shell/readerDocuments";

export function warmDocumentProcesses(controller: CanvasController): void {
  let last: string | null = null;
  controller.onFrame(() => {
    const single = controller.selectedIds.size === 1 ? controller.selectedId : null;
    const id = controller.hoverId ?? single;
    const card = id === null ? undefined : controller.scene.cards.get(id);
    const pending = card?.estimate.kind === "pending";
    // A card dropped under the pointer is the one the reader opens once it is measured: the
    // same card, no longer pending, is a new reason to start.
    const seen = card === undefined ? null : `${card.id} ${pending ? "pending" : "ready"}`;
    if (seen === last) return;
    last = seen;
    if (card === undefined || pending) return;
    if (cardDocumentFile(card) !== undefined) prepareHostDocument();
  });
}
