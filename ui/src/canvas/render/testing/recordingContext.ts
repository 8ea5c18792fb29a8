// A 2D context for tests in Node that records every drawing call with the state it was made
// in, so a test can ask what was filled, stroked or written, where and in which colour.

/** Text is measured as this share of the font size per character (code point). */
export const recordedCharWidthOfFont = 0.5;
/** The font's ascent and descent as shares of its size. */
const ascentOfFont = 0.8;
const descentOfFont = 0.2;

type Matrix = [number, number, number, number, number, number];

export interface DrawState {
  fillStyle: string;
  strokeStyle: string;
  lineWidth: number;
  lineCap: CanvasLineCap;
  lineJoin: CanvasLineJoin;
  lineDash: number[];
  globalAlpha: number;
  font: string;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
  shadowColor: string;
  shadowBlur: number;
  shadowOffsetX: number;
  shadowOffsetY: number;
  /** [a, b, c, d, e, f] of the current transform. */
  transform: Matrix;
  /** How many clips are in force. */
  clips: number;
}

export interface DrawCall {
  op: string;
  args: unknown[];
  state: DrawState;
}

/** Calls that put pixels on the canvas (the rest build paths or change state). */
export const paintOps: ReadonlySet<string> = new Set([
  "fill",
  "stroke",
  "fillRect",
  "strokeRect",
  "clearRect",
  "fillText",
  "strokeText",
  "drawImage",
]);

function initialState(): DrawState {
  return {
    fillStyle: "#000000",
    strokeStyle: "#000000",
    lineWidth: 1,
    lineCap: "butt",
    lineJoin: "miter",
    lineDash: [],
    globalAlpha: 1,
    font: "10px sans-serif",
    textAlign: "start",
    textBaseline: "alphabetic",
    shadowColor: "rgba(0, 0, 0, 0)",
    shadowBlur: 0,
    shadowOffsetX: 0,
    shadowOffsetY: 0,
    transform: [1, 0, 0, 1, 0, 0],
    clips: 0,
  };
}

function multiply(m: Matrix, n: Matrix): Matrix {
  return [
    m[0] * n[0] + m[2] * n[1],
    m[1] * n[0] + m[3] * n[1],
    m[0] * n[2] + m[2] * n[3],
    m[1] * n[2] + m[3] * n[3],
    m[0] * n[4] + m[2] * n[5] + m[4],
    m[1] * n[4] + m[3] * n[5] + m[5],
  ];
}

/** The font size in px written in a canvas font text. */
export function fontPxOf(font: string): number {
  const match = /(\d+(?:\.\d+)?)px/.exec(font);
  return match === null ? 10 : Number(match[1]);
}

/** A path made from SVG path data; Node has no Path2D of its own. */
export class RecordingPath2D {
  constructor(readonly d: string = "") {}
}

/** Makes `Path2D` available to code under test in Node. */
export function installPath2D(): void {
  const scope = globalThis as { Path2D?: unknown };
  if (scope.Path2D === undefined) scope.Path2D = RecordingPath2D;
}

export class RecordingContext {
  readonly calls: DrawCall[] = [];
  private state: DrawState = initialState();
  private readonly stack: DrawState[] = [];

  constructor(readonly canvas: { width: number; height: number } = { width: 300, height: 150 }) {}

  private record(op: string, args: unknown[]): void {
    this.calls.push({ op, args, state: { ...this.state, lineDash: [...this.state.lineDash] } });
  }

  // State properties.
  get fillStyle(): string {
    return this.state.fillStyle;
  }
  set fillStyle(value: string) {
    this.state.fillStyle = value;
  }
  get strokeStyle(): string {
    return this.state.strokeStyle;
  }
  set strokeStyle(value: string) {
    this.state.strokeStyle = value;
  }
  get lineWidth(): number {
    return this.state.lineWidth;
  }
  set lineWidth(value: number) {
    this.state.lineWidth = value;
  }
  get lineCap(): CanvasLineCap {
    return this.state.lineCap;
  }
  set lineCap(value: CanvasLineCap) {
    this.state.lineCap = value;
  }
  get lineJoin(): CanvasLineJoin {
    return this.state.lineJoin;
  }
  set lineJoin(value: CanvasLineJoin) {
    this.state.lineJoin = value;
  }
  get globalAlpha(): number {
    return this.state.globalAlpha;
  }
  set globalAlpha(value: number) {
    this.state.globalAlpha = value;
  }
  get font(): string {
    return this.state.font;
  }
  set font(value: string) {
    this.state.font = value;
  }
  get textAlign(): CanvasTextAlign {
    return this.state.textAlign;
  }
  set textAlign(value: CanvasTextAlign) {
    this.state.textAlign = value;
  }
  get textBaseline(): CanvasTextBaseline {
    return this.state.textBaseline;
  }
  set textBaseline(value: CanvasTextBaseline) {
    this.state.textBaseline = value;
  }
  get shadowColor(): string {
    return this.state.shadowColor;
  }
  set shadowColor(value: string) {
    this.state.shadowColor = value;
  }
  get shadowBlur(): number {
    return this.state.shadowBlur;
  }
  set shadowBlur(value: number) {
    this.state.shadowBlur = value;
  }
  get shadowOffsetX(): number {
    return this.state.shadowOffsetX;
  }
  set shadowOffsetX(value: number) {
    this.state.shadowOffsetX = value;
  }
  get shadowOffsetY(): number {
    return this.state.shadowOffsetY;
  }
  set shadowOffsetY(value: number) {
    this.state.shadowOffsetY = value;
  }

  setLineDash(dash: number[]): void {
    this.state.lineDash = [...dash];
  }
  getLineDash(): number[] {
    return [...this.state.lineDash];
  }

  save(): void {
    this.stack.push({ ...this.state, lineDash: [...this.state.lineDash] });
  }
  restore(): void {
    const previous = this.stack.pop();
    if (previous !== undefined) this.state = previous;
  }

  // Transforms.
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void {
    this.state.transform = [a, b, c, d, e, f];
    this.record("setTransform", [a, b, c, d, e, f]);
  }
  resetTransform(): void {
    this.setTransform(1, 0, 0, 1, 0, 0);
  }
  scale(x: number, y: number): void {
    this.state.transform = multiply(this.state.transform, [x, 0, 0, y, 0, 0]);
  }
  translate(x: number, y: number): void {
    this.state.transform = multiply(this.state.transform, [1, 0, 0, 1, x, y]);
  }

  // Text.
  measureText(text: string): TextMetrics {
    const size = fontPxOf(this.state.font);
    return {
      width: [...text].length * size * recordedCharWidthOfFont,
      actualBoundingBoxAscent: size * ascentOfFont,
      actualBoundingBoxDescent: size * descentOfFont,
      fontBoundingBoxAscent: size * ascentOfFont,
      fontBoundingBoxDescent: size * descentOfFont,
    } as TextMetrics;
  }

  /** The width `measureText` gives a text in a font of that size. */
  static widthOf(text: string, fontPx: number): number {
    return [...text].length * fontPx * recordedCharWidthOfFont;
  }

  clip(...args: unknown[]): void {
    this.state.clips += 1;
    this.record("clip", args);
  }

  // Painting calls on the current path or a Path2D.
  fill(...args: unknown[]): void {
    this.record("fill", args);
  }
  stroke(...args: unknown[]): void {
    this.record("stroke", args);
  }
  fillRect(...args: number[]): void {
    this.record("fillRect", args);
  }
  strokeRect(...args: number[]): void {
    this.record("strokeRect", args);
  }
  clearRect(...args: number[]): void {
    this.record("clearRect", args);
  }
  fillText(...args: unknown[]): void {
    this.record("fillText", args);
  }
  strokeText(...args: unknown[]): void {
    this.record("strokeText", args);
  }
  drawImage(...args: unknown[]): void {
    this.record("drawImage", args);
  }

  // Path building.
  beginPath(): void {
    this.record("beginPath", []);
  }
  closePath(): void {
    this.record("closePath", []);
  }
  moveTo(...args: number[]): void {
    this.record("moveTo", args);
  }
  lineTo(...args: number[]): void {
    this.record("lineTo", args);
  }
  arc(...args: unknown[]): void {
    this.record("arc", args);
  }
  arcTo(...args: number[]): void {
    this.record("arcTo", args);
  }
  bezierCurveTo(...args: number[]): void {
    this.record("bezierCurveTo", args);
  }
  rect(...args: number[]): void {
    this.record("rect", args);
  }
  roundRect(...args: unknown[]): void {
    this.record("roundRect", args);
  }

  // Questions tests ask.

  /** The calls of one kind, in order. */
  ofOp(op: string): DrawCall[] {
    return this.calls.filter((call) => call.op === op);
  }

  /** The calls that put pixels on the canvas. */
  paints(): DrawCall[] {
    return this.calls.filter((call) => paintOps.has(call.op));
  }

  /** The texts written with `fillText`, in order. */
  texts(): string[] {
    return this.ofOp("fillText").map((call) => String(call.args[0]));
  }

  /** The `fillText` call that wrote exactly this text. */
  textCall(text: string): DrawCall | undefined {
    return this.ofOp("fillText").find((call) => call.args[0] === text);
  }

  /** Fill colours of every fill, fillRect and fillText, in order. */
  fillColours(): string[] {
    return this.calls
      .filter((call) => call.op === "fill" || call.op === "fillRect" || call.op === "fillText")
      .map((call) => call.state.fillStyle);
  }

  /** Stroke colours of every stroke, in order. */
  strokeColours(): string[] {
    return this.ofOp("stroke").map((call) => call.state.strokeStyle);
  }

  clear(): void {
    this.calls.length = 0;
  }

  /** This recorder as the page's context type. */
  asContext(): CanvasRenderingContext2D {
    return this as unknown as CanvasRenderingContext2D;
  }
}

/** A canvas element stand-in whose 2D context records; none when `withContext` is false. */
export class RecordingCanvas {
  width = 300;
  height = 150;
  readonly style = { width: "", height: "" };
  readonly context = new RecordingContext(this);
  contextOptions: CanvasRenderingContext2DSettings | undefined;

  constructor(private readonly withContext = true) {}

  getContext(
    kind: "2d",
    options?: CanvasRenderingContext2DSettings,
  ): CanvasRenderingContext2D | null {
    if (!this.withContext || kind !== "2d") return null;
    this.contextOptions = options;
    return this.context.asContext();
  }
}
