import { describe, expect, it } from 'vitest';
import { mergeLayouts } from '../src/model/merge';
import type { LayoutDoc, Widget } from '../src/model/layout';

const key = (text: string, left = 0): Widget => ({ type: 'keyButton', module_id: 1, button_id: 1, left, top: 0, width: 100, height: 50, text });
const doc = (content: Widget[], theme = 'None'): LayoutDoc => ({ name: 'studio.json', theme, content });
const texts = (d: LayoutDoc) => d.content.map((w) => w.text);

describe('per-widget merge', () => {
  const base = doc([key('A'), key('B'), key('C')]);

  it('keeps an edit of each side on different widgets, in their places', () => {
    const mine = doc([key('A'), key('B mine'), key('C')]);
    const theirs = doc([key('A theirs'), key('B'), key('C')]);
    const r = mergeLayouts(base, mine, theirs);
    expect(texts(r.doc)).toEqual(['A theirs', 'B mine', 'C']);
    expect(r.clashes).toBe(0);
  });

  it('keeps what each side added and drops what one side deleted', () => {
    const mine = doc([key('A'), key('C'), key('D mine', 300)]);
    const theirs = doc([key('A'), key('B'), key('C'), key('E theirs', 400)]);
    const r = mergeLayouts(base, mine, theirs);
    expect(texts(r.doc)).toEqual(['A', 'C', 'E theirs', 'D mine']);
  });

  it('keeps both versions of a widget both sides changed, and counts the clash', () => {
    const mine = doc([key('A'), key('B mine'), key('C')]);
    const theirs = doc([key('A'), key('B theirs'), key('C')]);
    const r = mergeLayouts(base, mine, theirs);
    expect(texts(r.doc)).toEqual(['A', 'B theirs', 'C', 'B mine']);
    expect(r.clashes).toBe(1);
  });

  it('takes my page settings where I changed them', () => {
    const r = mergeLayouts(base, doc(base.content, 'blue'), doc([key('A'), key('B'), key('C'), key('D')]));
    expect(r.doc.theme).toBe('blue');
    expect(texts(r.doc)).toEqual(['A', 'B', 'C', 'D']);
  });
});
