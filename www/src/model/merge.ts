// Per-widget merge of two saves of one layout made from the same starting
// point: the editor's ("mine") and the one found on the tablet ("theirs").
// Widgets carry no ids, so a widget is known by its content; a widget of the
// start that one side no longer has at the same place, where that side has a
// new one, counts as changed there.

import type { LayoutDoc, Widget } from './layout';

export interface MergeResult {
  doc: LayoutDoc;
  // Widgets both sides changed or one changed and the other deleted: both
  // versions (or the changed one) are kept for the engineer to settle.
  clashes: number;
}

const key = (w: Widget) => JSON.stringify(w);

export function mergeLayouts(base: LayoutDoc, mine: LayoutDoc, theirs: LayoutDoc): MergeResult {
  const baseKeys = base.content.map(key);
  const mineKeys = new Set(mine.content.map(key));
  const baseSet = new Set(baseKeys);
  // My changes in place: base widget i replaced by my widget i.
  const changed = new Map<string, Widget>();
  baseKeys.forEach((k, i) => {
    const m = mine.content[i];
    if (!mineKeys.has(k) && m && !baseSet.has(key(m))) changed.set(k, m);
  });
  const placed = new Set<Widget>();
  const content: Widget[] = [];
  for (const w of theirs.content) {
    const k = key(w);
    const mineVersion = changed.get(k);
    if (mineVersion) {
      content.push(mineVersion);
      placed.add(mineVersion);
    } else if (baseSet.has(k) && !mineKeys.has(k)) {
      // I deleted it and they left it alone.
    } else content.push(w);
  }
  // Widgets I added, and my changes to widgets they changed or deleted.
  let clashes = 0;
  const changedMine = new Set(changed.values());
  for (const w of mine.content) {
    if (placed.has(w) || baseSet.has(key(w))) continue;
    if (changedMine.has(w)) clashes++;
    content.push(w);
  }
  // Page settings: mine where I changed them, else theirs.
  const doc: LayoutDoc = { ...theirs, content };
  for (const k of Object.keys(mine)) {
    if (k === 'content') continue;
    if (JSON.stringify(mine[k]) !== JSON.stringify(base[k])) doc[k] = mine[k];
  }
  return { doc, clashes };
}
