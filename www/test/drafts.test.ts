import { describe, expect, it } from 'vitest';
import { dropDraft, listDrafts, loadDraft, saveDraft, type KeyValueStore } from '../src/model/drafts';

class MemoryStore implements KeyValueStore {
  data = new Map<string, string>();
  full = false;
  get length() {
    return this.data.size;
  }
  key(i: number) {
    return [...this.data.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.data.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (this.full) throw new Error('quota exceeded');
    this.data.set(k, v);
  }
  removeItem(k: string) {
    this.data.delete(k);
  }
}

describe('local drafts', () => {
  it('keeps unsaved work until the save is confirmed', () => {
    const s = new MemoryStore();
    s.setItem('other', 'x');
    saveDraft(s, 'layout:studio.json', { content: [1] }, 'server text', 42);
    expect(loadDraft(s, 'layout:studio.json')).toEqual({ key: 'layout:studio.json', savedAt: 42, base: 'server text', value: { content: [1] } });
    expect(listDrafts(s)).toEqual(['layout:studio.json']);
    dropDraft(s, 'layout:studio.json');
    expect(loadDraft(s, 'layout:studio.json')).toBeUndefined();
  });

  it('drops an unreadable draft and reports a full store instead of throwing', () => {
    const s = new MemoryStore();
    s.setItem('lumetra.draft.x', '{broken');
    expect(loadDraft(s, 'x')).toBeUndefined();
    expect(s.length).toBe(0);
    s.full = true;
    expect(saveDraft(s, 'y', 1)).toMatch(/quota exceeded/);
  });
});
