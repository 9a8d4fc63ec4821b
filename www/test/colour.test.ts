import { describe, expect, it } from 'vitest';
import { argbToFile, fileToArgb } from '../src/model/colour';

describe('colour texts as the page builder reads them', () => {
  it.each([
    ['#102030', 0xff102030],
    ['$102030', 0xff102030],
    [' #FFFFFF ', 0xffffffff],
    ['16711680', 0xffff0000], // decimal, red
    ['#80FF0000', 0x7fff0000], // the alpha byte ends up one lower
    ['#01000000', 0x00000000], // fully transparent black
    ['red', 0xffffffff],
    ['#', 0xffffffff],
    ['#12G', 0xffffffff],
    ['', 0xffffffff],
  ])('%j draws as %s', (text, argb) => {
    expect(fileToArgb(text)).toBe(argb);
  });

  it('falls back to the default for absent or non-text values', () => {
    expect(fileToArgb(undefined)).toBe(0xffffffff);
    expect(fileToArgb(123, 0xff000000)).toBe(0xff000000);
  });

  it('writes a text the tablet draws exactly as picked, for every alpha', () => {
    for (const a of [0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff]) {
      const argb = ((a << 24) | 0x123456) >>> 0;
      expect(fileToArgb(argbToFile(argb))).toBe(argb);
    }
  });

  it('keeps opaque colours in the short form hand-written files use', () => {
    expect(argbToFile(0xff5aa9ff)).toBe('#5AA9FF');
    expect(argbToFile(0x80000000)).toBe('#81000000');
  });
});
