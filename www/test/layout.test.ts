import { describe, expect, it } from 'vitest';
import { checkLayout, fileName, fileNameProblem, newWidget, parseLayout, pasteWidgets, reorder, stackOrder, type Widget } from '../src/model/layout';
import { setPath, getPath } from '../src/model/paths';

const w = (type: string, extra: Record<string, unknown> = {}): Widget => ({ type, left: 0, top: 0, width: 10, height: 10, ...extra });

describe('stacking as the page builder does it', () => {
  it('sends each free rectangle to the back and lifts lock zones above everything', () => {
    const content = [w('keyButton'), w('lockZone'), w('freerectangle'), w('freetext'), w('FREERECTANGLE'), w('vumeter')];
    // bottom to top: later rectangles under earlier ones, then the rest in order, lock zone last
    expect(stackOrder(content)).toEqual([4, 2, 0, 3, 5, 1]);
  });

  it('moves a selection forward past its neighbour and keeps the selection on it', () => {
    const doc = { content: [w('a'), w('b'), w('c')] };
    const r = reorder(doc, [0], 'forward');
    expect(r.doc.content.map((x) => x.type)).toEqual(['b', 'a', 'c']);
    expect(r.selection).toEqual([1]);
    const front = reorder(doc, [0, 1], 'front');
    expect(front.doc.content.map((x) => x.type)).toEqual(['c', 'a', 'b']);
    expect(front.selection).toEqual([1, 2]);
    // already at the top: nothing moves
    expect(reorder(doc, [2], 'forward').doc.content.map((x) => x.type)).toEqual(['a', 'b', 'c']);
  });
});

describe('layout documents', () => {
  it('reads a file with a byte-order mark and drops content entries that are not objects', () => {
    const doc = parseLayout('\uFEFF{"theme":"x","content":[{"type":"gpi"},3,null]}');
    expect(doc.content).toHaveLength(1);
    expect(doc.theme).toBe('x');
  });

  it('explains what is wrong with a broken file', () => {
    expect(() => parseLayout('{"content": [')).toThrow(/not valid JSON/);
    expect(() => parseLayout('[1]')).toThrow(/not a JSON object/);
  });

  it('flags widgets the tablet would leave out or bind to nothing', () => {
    const doc = {
      content: [
        w('keyButton', { module_id: 1 }),
        w('switcher'),
        w('virtualfader', { hardware: { hardware: { uid: 'gone' } } }),
        w('sparkles'),
        w('keyButton', { module_id: 1, button_id: 99 }),
        newWidget('gpi', 0, 0),
      ],
    };
    const issues = checkLayout(doc, new Set(['desk']));
    expect(issues.map((i) => i.index)).toEqual([0, 1, 2, 3, 4]);
    expect(issues[0].message).toMatch(/Button.*required/);
    expect(issues[2].message).toMatch(/gone/);
  });

  it('pastes deep copies offset from the originals', () => {
    const original = w('switcher', { options: [{ lwid: 1 }] });
    const r = pasteWidgets({ content: [original] }, [original]);
    expect(r.selection).toEqual([1]);
    expect(r.doc.content[1].left).toBe(16);
    (r.doc.content[1].options as unknown[]).push({});
    expect(original.options).toHaveLength(1);
  });

  it('sets and clears nested keys without touching the original', () => {
    const a = { type: 'gpo', trigger: { name: 'TAP' } };
    const b = setPath(a, 'hardware.item.uid', '1-2');
    expect(getPath(b, 'hardware.item.uid')).toBe('1-2');
    expect(a).not.toHaveProperty('hardware');
    expect(setPath(a, 'trigger.name', undefined)).not.toHaveProperty('trigger');
  });
});

import { livewireNumber, sourceCaption } from '../src/model/widgets';

describe('switcher options from the console lists', () => {
  it.each([
    ['<src:2001> MIC 1', 2001, 'MIC 1'],
    ['<src-12> Phone', 12, 'Phone'],
    ['<dst-3> : Studio out', 3, 'Studio out'],
    ['Line #4', undefined, 'Line #4'],
  ])('%j', (name, lw, caption) => {
    expect(livewireNumber(name)).toBe(lw);
    expect(sourceCaption(name)).toBe(caption);
  });
});

describe('layout names the tablet takes', () => {
  it.each([
    ['Studio Ä – 1', true],
    ['Régie 2 · 早朝', true],
    ['-dash first', true],
    ['ö'.repeat(97), true], // 194 + 5 bytes
    ['ö'.repeat(98), false], // 196 + 5 bytes
    ['a/b', false],
    ['a\\b', false],
    ['x..y', false],
    ['C:studio', false],
    ['É:studio', false],
    ['tab\there', false],
    ['del\u007f', false],
  ])('%s: %s', (name, ok) => {
    expect(fileNameProblem(fileName(name)) === '').toBe(ok);
  });
});
