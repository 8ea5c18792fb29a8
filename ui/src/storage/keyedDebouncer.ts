// Keeps at most one pending value per key and writes each once it has been quiet.

interface Pending<T> {
  value: T;
  timer: ReturnType<typeof setTimeout>;
}

export class KeyedDebouncer<T> {
  /** In the order in which the keys became pending. */
  private readonly pending = new Map<string, Pending<T>>();

  constructor(
    readonly delayMs: number,
    private readonly write: (value: T, key: string) => void,
  ) {}

  /** Keeps the latest value and restarts the key's quiet time. */
  schedule(key: string, value: T): void {
    const earlier = this.pending.get(key);
    if (earlier !== undefined) clearTimeout(earlier.timer);
    const timer = setTimeout(() => this.fire(key), this.delayMs);
    this.pending.set(key, { value, timer });
  }

  cancel(key: string): void {
    const entry = this.pending.get(key);
    if (entry === undefined) return;
    clearTimeout(entry.timer);
    this.pending.delete(key);
  }

  fire(key: string): void {
    const entry = this.pending.get(key);
    if (entry === undefined) return;
    clearTimeout(entry.timer);
    this.pending.delete(key);
    this.write(entry.value, key);
  }

  /** Fires every pending key, but those `held` keeps pending. */
  flush(held: (key: string) => boolean = () => false): void {
    for (const key of [...this.pending.keys()]) if (!held(key)) this.fire(key);
  }

  has(key: string): boolean {
    return this.pending.has(key);
  }
}
