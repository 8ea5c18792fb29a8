// The card model's public names.
export * from "./constants";
export * from "./rect";
export * from "./ids";
export * from "./authors";
export * from "./card";
export * from "./cardRecord";
export * from "./cardOpen";
export * from "./cardPaths";
export * from "./scene";
export * from "./waveform";
export * from "./ink";
