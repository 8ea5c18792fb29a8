// Tells the user, on the notice board, of the material that waits to be saved: one standing
// notice naming it and why, kept up to date, for as long as any waits; once what waited has
// been saved, a passing notice says so.
import type { NoticeBoard } from "../controls/notices";
import { savedAgainText, unsavedNoticeText, type UnsavedWrites } from "../storage/unsavedWrites";

const noticeKey = "unsaved";

export function tellUnsaved(unsaved: UnsavedWrites, board: NoticeBoard): void {
  /** Whether something that waited has been saved since the notice was last shown. */
  let savedSome = false;
  let shown = false;
  const update = (change?: string) => {
    if (change === "saved") savedSome = true;
    if (unsaved.size > 0) {
      board.keep(noticeKey, unsavedNoticeText(unsaved.all));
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
  update();
}
