import { describe, expect, it } from 'vitest';
import { readSettings, writeSettings } from '../src/model/presets';

const served = {
  version: '1.0',
  background: { width: 1920, height: 1000 },
  debug: false,
  emulatetouch: true,
  scheduler: { keep: 1 },
  homepage: { preset: 1, tab: 2 },
  presets: [
    { lib: 'Morning', icon: 'icon-radio', colour: 'kept', tabs: { tab0: { active: true, icon: 'icon-tune', layout: 'studio.json' }, tab5: { active: false, icon: '', layout: 'spare.json' } } },
    { lib: 'News', icon: '', tabs: {} },
  ],
};

describe('application file through the presets editor', () => {
  it('reads nine slots of eight tabs whatever the file holds', () => {
    const s = readSettings(served);
    expect(s.slots).toHaveLength(9);
    expect(s.slots.every((p) => p.tabs.length === 8)).toBe(true);
    expect(s.slots[0].tabs[0]).toEqual({ active: true, icon: 'icon-tune', layout: 'studio.json' });
    expect(s.slots[8].lib).toBe('');
    expect(s.homeTab).toBe(2);
  });

  it('writes back what it read, without the members the server adds, keeping unknown keys', () => {
    const out = writeSettings(readSettings(served));
    expect(out).not.toHaveProperty('version');
    expect(out).not.toHaveProperty('background');
    expect(out.scheduler).toEqual({ keep: 1 });
    const presets = out.presets as Record<string, unknown>[];
    expect(presets).toHaveLength(2); // trailing empty slots are not written
    expect(presets[0].colour).toBe('kept');
    // a hidden tab keeps its layout so switching it back on loses nothing
    expect((presets[0].tabs as Record<string, unknown>).tab5).toEqual({ active: false, icon: '', layout: 'spare.json' });
  });

  it('keeps an empty slot in the middle so later slots stay in place, and clamps the home page', () => {
    const s = readSettings(served);
    s.slots[4].lib = 'Late';
    s.homePreset = 12;
    s.homeTab = -3;
    const out = writeSettings(s);
    const presets = out.presets as Record<string, unknown>[];
    expect(presets).toHaveLength(5);
    expect(presets[2]).toEqual({ lib: '', icon: '', tabs: {} });
    expect(out.homepage).toEqual({ preset: 8, tab: -1 });
  });

  it('writes a window position only when not full screen', () => {
    const s = readSettings(served);
    s.position = { fullscreen: false, top: 10, left: 20, width: 1280, height: 800 };
    expect(writeSettings(s).position).toEqual({ fullscreen: false, top: 10, left: 20, width: 1280, height: 800 });
  });
});
