import table from './generated/icons.json';

// name -> code point, in the table's order (the order the picker lists them).
export const ICONS: [string, number][] = table as [string, number][];
const byName = new Map(ICONS);

export function glyphFor(name: string): { char: string; family: string } | undefined {
  const code = byName.get(name);
  if (code === undefined) return undefined;
  // One font per range, as the tablet draws them: Material below U+F000.
  return { char: String.fromCharCode(code), family: code >= 0xf000 ? 'LumetraFA' : 'LumetraMaterial' };
}

/** Names matching every word of the query, best (prefix) matches first. */
export function searchIcons(query: string, limit = 240): string[] {
  const words = query.toLowerCase().replace(/^icon-/, '').split(/[\s_-]+/).filter(Boolean);
  if (words.length === 0) return ICONS.slice(0, limit).map(([n]) => n);
  const hits: { n: string; score: number }[] = [];
  for (const [n] of ICONS) {
    const l = n.toLowerCase().slice(5);
    if (words.every((w) => l.includes(w))) hits.push({ n, score: l.startsWith(words[0]) ? 0 : 1 });
    if (hits.length > limit * 4) break;
  }
  return hits.sort((a, b) => a.score - b.score).slice(0, limit).map((h) => h.n);
}
