import { EventEmitter } from "node:events";
import type { Readable } from "node:stream";

/** One message of the chat, as the server sends it. */
export interface Message {
  id: string;
  author: { name: string; avatar?: string };
  body: string;
  sentAt: number;
  reactions: Map<string, number>;
}

type Listener<T> = (value: T, index: number) => void | Promise<void>;

const MAX_BATCH = 50;
const pattern = /^(?<user>[a-z0-9_]+)@(?<host>[\w.-]+)$/i;

export enum Status {
  Idle = "idle",
  Loading = "loading",
  Failed = 3,
}

export class Thread extends EventEmitter {
  private readonly messages: Message[] = [];
  #pending = new Set<string>();
  status: Status = Status.Idle;

  constructor(private readonly endpoint: URL, protected retries = 3) {
    super();
  }

  get length(): number {
    return this.messages.length;
  }

  async load(signal?: AbortSignal): Promise<Message[]> {
    this.status = Status.Loading;
    try {
      const response = await fetch(new URL("/messages", this.endpoint), { signal });
      if (!response.ok) throw new Error(`request failed: ${response.status} ${response.statusText}`);
      const batch = (await response.json()) as Message[];
      for (const message of batch.slice(0, MAX_BATCH)) {
        if (this.#pending.has(message.id)) continue;
        this.messages.push({ ...message, reactions: new Map(Object.entries(message.reactions ?? {})) });
      }
      this.emit("loaded", batch.length);
      return batch;
    } catch (error: unknown) {
      this.status = Status.Failed;
      console.error("load failed", error instanceof Error ? error.message : String(error));
      return [];
    } finally {
      this.#pending.clear();
    }
  }

  forEach(listener: Listener<Message>): void {
    this.messages.forEach((m, i) => void listener(m, i));
  }

  static mentions(body: string): string[] {
    return body.split(/\s+/).filter((word) => pattern.test(word)).map((w) => w.toLowerCase());
  }
}

export function summarize<T extends { body: string }>(items: readonly T[], limit = 3): string {
  const total = items.reduce((sum, item) => sum + item.body.length, 0);
  return items.length > limit ? `${items.length} messages, ${total} characters` : items.map((i) => i.body).join("\n");
}

export async function* lines(stream: Readable): AsyncGenerator<string> {
  let rest = "";
  for await (const chunk of stream) {
    const parts = (rest + chunk.toString("utf8")).split("\n");
    rest = parts.pop() ?? "";
    yield* parts;
  }
  if (rest !== "") yield rest;
}
