// The small shared pieces of the interface that every view uses.
export {
  createKeyButton,
  setKeyPressed,
  keepFocusOnPress,
  type KeyButtonOptions,
} from "./keyButton";
export {
  SwitchControl,
  carrySwitchPositions,
  type SwitchChoice,
  type SwitchHandle,
  type SwitchOptions,
  type SwitchSize,
} from "./switchControl";
export { hideTooltip, setTooltip, showTooltip, startTooltips, type TooltipText } from "./tooltip";
export { placeTooltip, type TooltipSide } from "./tooltipPlacement";
export { guardContextMenu } from "./contextMenu";
export { bindModalInput } from "./modalInput";
export { FocusTrap, keepFocusPlace, nextTabStop, tabbablesIn } from "./focusTrap";
export { createDebugHud, type HudController } from "./debugHud";
export { hintCrowded, watchHintCrowding, type EdgeBox } from "./hintCrowding";
