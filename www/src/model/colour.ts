// Colours as the page builder reads them: the text is read as a number
// ("#" or "$" = hexadecimal, otherwise decimal) and $FF000000 is added modulo
// 2^32. "#RRGGBB" is therefore opaque, and an alpha byte written in the file
// ends up one lower on screen. The editor always works in plain ARGB and
// converts at the file boundary.

export const OPAQUE_WHITE = 0xffffffff;

export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number; // 0..255
}

/** The ARGB value the tablet will draw for a file text; `def` when unreadable. */
export function fileToArgb(text: unknown, def = OPAQUE_WHITE): number {
  if (typeof text !== 'string') return def;
  const t = text.trim().replace(/#/g, '$');
  let v: number;
  if (t.startsWith('$')) {
    const digits = t.slice(1);
    if (!/^[0-9a-fA-F]{1,16}$/.test(digits)) return def;
    v = Number(BigInt('0x' + digits) & 0xffffffffn);
  } else {
    if (!/^[+-]?\d{1,19}$/.test(t)) return def;
    v = Number(BigInt.asUintN(32, BigInt(t)));
  }
  return (v + 0xff000000) % 0x100000000;
}

/** The file text that makes the tablet draw `argb` exactly. */
export function argbToFile(argb: number): string {
  const a = (argb >>> 24) & 0xff;
  const rgb = argb & 0xffffff;
  const hex6 = rgb.toString(16).toUpperCase().padStart(6, '0');
  if (a === 0xff) return '#' + hex6;
  const written = (a + 1) & 0xff;
  return '#' + written.toString(16).toUpperCase().padStart(2, '0') + hex6;
}

export function toRgba(argb: number): Rgba {
  return { a: (argb >>> 24) & 0xff, r: (argb >>> 16) & 0xff, g: (argb >>> 8) & 0xff, b: argb & 0xff };
}

export function fromRgba(c: Rgba): number {
  const clamp = (v: number) => Math.max(0, Math.min(255, Math.round(v)));
  return ((clamp(c.a) << 24) | (clamp(c.r) << 16) | (clamp(c.g) << 8) | clamp(c.b)) >>> 0;
}

/** "#RRGGBB" for an <input type=color>. */
export function rgbHex(argb: number): string {
  return '#' + (argb & 0xffffff).toString(16).padStart(6, '0');
}

export function withRgbHex(argb: number, hex: string): number {
  const rgb = parseInt(hex.replace('#', ''), 16) & 0xffffff;
  return ((argb & 0xff000000) | rgb) >>> 0;
}

/** CSS for the canvas; `alphaOverride` (0..1) replaces the alpha byte as the builder does. */
export function cssColour(argb: number, alphaOverride?: number): string {
  const c = toRgba(argb);
  const a = alphaOverride === undefined ? c.a / 255 : Math.round(Math.max(0, Math.min(1, alphaOverride)) * 255) / 255;
  return `rgba(${c.r},${c.g},${c.b},${a.toFixed(3)})`;
}
