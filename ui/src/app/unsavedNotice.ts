// Tells the user, on the notice board, of the material that waits to be saved: one standing
// notice naming it and why, kept up to date, for as long as any waits; it also says when what
// waits could not be kept aside either, so that quitting then would lose it. Once what waited
// has been saved, a passing notice says so; so does one of what was dropped, as the host
// refused where it goes.
import type { NoticeBoard } from "../controls/notices";
import { productName } from "../model/identity";
import type { KeptAside } from "../storage/keptAside";
import {
  droppedNoticeText,
  savedAgainText,
  unsavedNoticeText,
  type UnsavedWrites,
} from "../storage/unsavedWrites";

const noticeKey = "unsaved";

export const notKeptAsideText = `It couldn't be kept aside either: quitting ${productName} now would lose it.`;

export function tellUnsaved(
  unsaved: UnsavedWrites,
  board: NoticeBoard,
  keptAside?: Pick<KeptAside, "kept" | "onKeptChange">,
): void {
  /** Whether something that waited has been saved since the notice was last shown. */
  let savedSome = false;
  let shown = false;
  const update = (change?: string) => {
    if (change === "saved") savedSome = true;
    if (unsaved.size > 0) {
      const text = unsavedNoticeText(unsaved.all);
      board.keep(noticeKey, keptAside?.kept === false ? `${text} ${notKeptAsideText}` : text);
      shown = true;
      return;
    }
    if (!shown) return;
    board.withdraw(noticeKey);
    if (savedSome) board.show(savedAgainText);
    shown = false;
    savedSome = false;
  };
  unsaved.onChange(update);
  unsaved.onDropped((dropped) => board.show(droppedNoticeText(dropped)));
  keptAside?.onKeptChange(() => update());
  update();
}
