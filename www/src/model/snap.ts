import type { Rect } from './layout';

export interface Guides {
  x: number[];
  y: number[];
}

export interface SnapResult {
  left: number;
  top: number;
  guides: Guides;
}

/**
 * Pulls a moving rectangle onto the nearest edge or centre line of the other
 * widgets and of the page, within `threshold` pixels; otherwise onto the grid.
 * The guides are the lines it snapped to, for drawing.
 */
export function snapMove(moving: Rect, others: Rect[], page: { width: number; height: number }, threshold = 6, grid = 8): SnapResult {
  const targetsX = [0, page.width / 2, page.width];
  const targetsY = [0, page.height / 2, page.height];
  for (const o of others) {
    targetsX.push(o.left, o.left + o.width / 2, o.left + o.width);
    targetsY.push(o.top, o.top + o.height / 2, o.top + o.height);
  }
  const axis = (pos: number, size: number, targets: number[]) => {
    const edges = [0, size / 2, size];
    let best: { d: number; pos: number; line: number } | undefined;
    for (const e of edges) {
      for (const t of targets) {
        const d = Math.abs(pos + e - t);
        if (d <= threshold && (!best || d < best.d)) best = { d, pos: t - e, line: t };
      }
    }
    if (best) return { pos: best.pos, lines: [best.line] };
    return { pos: grid > 0 ? Math.round(pos / grid) * grid : Math.round(pos), lines: [] as number[] };
  };
  const x = axis(moving.left, moving.width, targetsX);
  const y = axis(moving.top, moving.height, targetsY);
  return { left: Math.round(x.pos), top: Math.round(y.pos), guides: { x: x.lines, y: y.lines } };
}

export type Handle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';

/** A rectangle resized by dragging `handle` by (dx, dy), snapped to the grid, never below `min`. */
export function resizeRect(r: Rect, handle: Handle, dx: number, dy: number, grid = 8, min = 8): Rect {
  const snap = (v: number) => (grid > 0 ? Math.round(v / grid) * grid : Math.round(v));
  let { left, top } = r;
  let right = r.left + r.width;
  let bottom = r.top + r.height;
  if (handle.includes('w')) left = Math.min(snap(left + dx), right - min);
  if (handle.includes('e')) right = Math.max(snap(right + dx), left + min);
  if (handle.includes('n')) top = Math.min(snap(top + dy), bottom - min);
  if (handle.includes('s')) bottom = Math.max(snap(bottom + dy), top + min);
  return { left, top, width: right - left, height: bottom - top };
}

/** The bounding box of several rectangles (for moving a multi-selection as one). */
export function bounds(rects: Rect[]): Rect {
  const l = Math.min(...rects.map((r) => r.left));
  const t = Math.min(...rects.map((r) => r.top));
  const rr = Math.max(...rects.map((r) => r.left + r.width));
  const b = Math.max(...rects.map((r) => r.top + r.height));
  return { left: l, top: t, width: rr - l, height: b - t };
}

/** Indices of rectangles that intersect a marquee. */
export function hitMarquee(rects: Rect[], m: Rect): number[] {
  return rects
    .map((r, i) => ({ r, i }))
    .filter(({ r }) => r.left < m.left + m.width && r.left + r.width > m.left && r.top < m.top + m.height && r.top + r.height > m.top)
    .map(({ i }) => i);
}
