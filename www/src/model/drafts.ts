// Unsaved editor work kept in the browser, so a reload or a crash loses
// nothing. Editors keep drafts in the tab's own session storage: another tab
// (or another engineer's browser) never sees them, and only the tab that
// made a draft drops it, once the server has confirmed its save.

export interface Draft<T> {
  key: string;
  savedAt: number;
  base?: string; // the server text the draft started from, to tell if it changed since
  etag?: string; // the version of the server's file the draft started from
  value: T;
}

export interface KeyValueStore {
  getItem(k: string): string | null;
  setItem(k: string, v: string): void;
  removeItem(k: string): void;
  key(i: number): string | null;
  readonly length: number;
}

const PREFIX = 'lumetra.draft.';

export function saveDraft<T>(store: KeyValueStore, key: string, value: T, base?: string, now = Date.now(), etag?: string): string | undefined {
  const d: Draft<T> = { key, savedAt: now, base, etag, value };
  try {
    store.setItem(PREFIX + key, JSON.stringify(d));
    return undefined;
  } catch (e) {
    // A full store must not stop the editing; the caller shows the reason.
    return `Could not keep a local copy: ${(e as Error).message}`;
  }
}

export function loadDraft<T>(store: KeyValueStore, key: string): Draft<T> | undefined {
  const text = store.getItem(PREFIX + key);
  if (!text) return undefined;
  try {
    const d = JSON.parse(text) as Draft<T>;
    return d && d.key === key && 'value' in d ? d : undefined;
  } catch {
    store.removeItem(PREFIX + key); // unreadable: it can never be restored
    return undefined;
  }
}

export function dropDraft(store: KeyValueStore, key: string): void {
  store.removeItem(PREFIX + key);
}

export function listDrafts(store: KeyValueStore): string[] {
  const out: string[] = [];
  for (let i = 0; i < store.length; ++i) {
    const k = store.key(i);
    if (k && k.startsWith(PREFIX)) out.push(k.slice(PREFIX.length));
  }
  return out.sort();
}
