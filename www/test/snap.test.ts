import { describe, expect, it } from 'vitest';
import { hitMarquee, resizeRect, snapMove } from '../src/model/snap';

const page = { width: 1000, height: 800 };

describe('snapping', () => {
  it('aligns an edge with a neighbour within the threshold and reports the guide', () => {
    const other = { left: 100, top: 100, width: 50, height: 50 };
    const r = snapMove({ left: 153, top: 301, width: 40, height: 40 }, [other], page);
    expect(r.left).toBe(150); // left edge onto the neighbour's right edge
    expect(r.guides.x).toEqual([150]);
    expect(r.top).toBe(304); // nothing near: grid
    expect(r.guides.y).toEqual([]);
  });

  it('centres on the page', () => {
    const r = snapMove({ left: 452, top: 0, width: 100, height: 10 }, [], page);
    expect(r.left).toBe(450);
    expect(r.guides.x).toEqual([500]);
  });

  it('resizes from any corner on the grid and never collapses', () => {
    const r = { left: 80, top: 80, width: 80, height: 80 };
    expect(resizeRect(r, 'se', 13, 3)).toEqual({ left: 80, top: 80, width: 96, height: 80 });
    expect(resizeRect(r, 'nw', -17, 200)).toEqual({ left: 64, top: 152, width: 96, height: 8 });
  });

  it('selects what a marquee touches', () => {
    const rects = [
      { left: 0, top: 0, width: 10, height: 10 },
      { left: 50, top: 50, width: 10, height: 10 },
    ];
    expect(hitMarquee(rects, { left: 5, top: 5, width: 10, height: 10 })).toEqual([0]);
  });
});
