import { describe, expect, it } from 'vitest';
import { push, redo, seal, start, undo } from '../src/model/history';

describe('undo history', () => {
  it('undoes and redoes, and a new edit after undo drops the redo branch', () => {
    let h = start(1);
    h = push(h, 2);
    h = push(h, 3);
    h = undo(h);
    expect(h.present).toBe(2);
    h = redo(h);
    expect(h.present).toBe(3);
    h = undo(undo(h));
    h = push(h, 9);
    expect(h.present).toBe(9);
    expect(redo(h).present).toBe(9);
    expect(undo(h).present).toBe(1);
    expect(undo(undo(undo(h))).present).toBe(1); // nothing past the start
  });

  it('folds one drag into one step until sealed', () => {
    let h = start('a');
    h = push(h, 'b', 'drag');
    h = push(h, 'c', 'drag');
    expect(undo(h).present).toBe('a');
    h = push(seal(h), 'd', 'drag');
    expect(undo(h).present).toBe('c');
  });
});
