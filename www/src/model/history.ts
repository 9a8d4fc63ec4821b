// Undo history of whole documents. Documents are immutable, so a step is
// just the previous value; a burst of edits with the same key (one drag, one
// slider, typing in one field) folds into a single step.

export interface History<T> {
  past: T[];
  present: T;
  future: T[];
  lastKey?: string;
}

export const HISTORY_LIMIT = 200;

export function start<T>(present: T): History<T> {
  return { past: [], present, future: [] };
}

export function push<T>(h: History<T>, next: T, key?: string): History<T> {
  if (next === h.present) return h;
  if (key !== undefined && key === h.lastKey) return { ...h, present: next, future: [] };
  const past = [...h.past, h.present].slice(-HISTORY_LIMIT);
  return { past, present: next, future: [], lastKey: key };
}

export function undo<T>(h: History<T>): History<T> {
  if (h.past.length === 0) return h;
  return { past: h.past.slice(0, -1), present: h.past[h.past.length - 1], future: [h.present, ...h.future] };
}

export function redo<T>(h: History<T>): History<T> {
  if (h.future.length === 0) return h;
  return { past: [...h.past, h.present], present: h.future[0], future: h.future.slice(1) };
}

/** Ends folding, so the next edit with the same key is a step of its own. */
export function seal<T>(h: History<T>): History<T> {
  return h.lastKey === undefined ? h : { ...h, lastKey: undefined };
}
