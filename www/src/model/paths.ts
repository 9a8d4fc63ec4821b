// Dotted key paths ("hardware.item.uid"), read and written without mutating
// the object: every edit yields a new document, which is what undo keeps.

export type Json = null | boolean | number | string | Json[] | { [k: string]: Json };
export type JsonObject = { [k: string]: Json };

export function getPath(obj: unknown, path: string): unknown {
  let cur: unknown = obj;
  for (const part of path.split('.')) {
    if (cur === null || typeof cur !== 'object' || Array.isArray(cur)) return undefined;
    cur = (cur as Record<string, unknown>)[part];
  }
  return cur;
}

/** A copy of `obj` with `path` set; `undefined` removes the key (and emptied parents). */
export function setPath<T extends object>(obj: T, path: string, value: unknown): T {
  const [head, ...rest] = path.split('.');
  const copy: Record<string, unknown> = { ...(obj as Record<string, unknown>) };
  if (rest.length === 0) {
    if (value === undefined) delete copy[head];
    else copy[head] = value;
    return copy as T;
  }
  const child = copy[head];
  const base = child !== null && typeof child === 'object' && !Array.isArray(child) ? child : {};
  const next = setPath(base as object, rest.join('.'), value);
  if (value === undefined && Object.keys(next).length === 0) delete copy[head];
  else copy[head] = next;
  return copy as T;
}
