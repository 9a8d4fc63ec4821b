// The icon name table, built from the name lists that ship with the two
// Debian icon fonts by the same rules the tablet's own build applies, so the
// picker offers exactly the names the page builder can draw.

const MATERIAL_ROW = /^[ \t]*"([a-z0-9_]+)": ([0-9a-f]+),?$/;
const FA_ROW = /^@fa-var-([a-z0-9-]+): "\\(f[0-9a-f]+)";/;

/** Rows {set, name, code} in file order: Material first, then FontAwesome. */
export function parseRows(materialText, faText) {
  const rows = [];
  for (const line of materialText.split(/\r?\n/)) {
    const m = MATERIAL_ROW.exec(line);
    if (m) rows.push({ set: 0, name: m[1], code: parseInt(m[2], 16) });
  }
  for (const line of faText.split(/\r?\n/)) {
    const m = FA_ROW.exec(line);
    if (m) rows.push({ set: 1, name: m[1], code: parseInt(m[2], 16) });
  }
  return rows;
}

/** [name, codepoint] pairs, names unique regardless of letter case. */
export function buildTable(rows) {
  const lower = new Set();
  const seen = [new Set(), new Set()];
  const out = [];
  const insert = (base, code) => {
    let name = base;
    for (let n = 2; lower.has(name.toLowerCase()); ++n) name = base + n;
    lower.add(name.toLowerCase());
    out.push([name, code]);
  };
  for (const r of rows) {
    // Material glyphs above U+F000 collide with FontAwesome's range.
    if (r.set === 0 && r.code >= 0xf000) continue;
    if (seen[r.set].has(r.name)) continue;
    seen[r.set].add(r.name);
    insert('icon-' + r.name, r.code);
  }
  insert('icon-IcoMoon', 0xec84);
  return out;
}
