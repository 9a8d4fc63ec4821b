import { describe, expect, it } from 'vitest';
// @ts-expect-error plain JavaScript build script
import { buildTable, parseRows } from '../scripts/iconTable.mjs';

const material = ['$material-icons-codepoints: map-merge((', '\t"lock": e897,', '\t"Lock_x": e000,', '\t"wide": f0ff,', '\t"lock": e897,', '\t"phone": e0cd,'].join('\n');
const fa = ['@fa-var-lock: "\\f023";', '@fa-var-phone: "\\f095";', '@fa-var-info-circle: "\\f05a";', '@fa-var-ignored: "xyz";'].join('\n');

describe('icon table from the fonts name lists', () => {
  it('applies the tablet rules: numbers for clashes, no Material glyph above U+F000, one row per name and font', () => {
    const table = buildTable(parseRows(material, fa)) as [string, number][];
    expect(table).toEqual([
      ['icon-lock', 0xe897],
      ['icon-phone', 0xe0cd],
      ['icon-lock2', 0xf023],
      ['icon-phone2', 0xf095],
      ['icon-info-circle', 0xf05a],
      ['icon-IcoMoon', 0xec84],
    ]);
  });
});
