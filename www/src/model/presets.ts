// The application file as the presets editor sees it: nine slots of eight
// tabs, the home preset and tab, the window position. Keys the editor does
// not know are carried through untouched.

import { getPath } from './paths';

export const SLOT_COUNT = 9;
export const TAB_COUNT = 8;

export interface TabSetting {
  active: boolean;
  icon: string;
  layout: string;
}
export interface PresetSlot {
  lib: string;
  icon: string;
  tabs: TabSetting[];
  extra: Record<string, unknown>; // other members of the preset object
}
export interface Position {
  fullscreen: boolean;
  top: number;
  left: number;
  width: number;
  height: number;
}
export interface AppSettings {
  slots: PresetSlot[];
  homePreset: number;
  homeTab: number;
  position: Position;
  emulateTouch: boolean;
  debug: boolean;
  rest: Record<string, unknown>; // every other key of the file
}

// Members the server adds to its answer; they are not part of the file.
const SERVED_ONLY = ['version', 'background'];

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const int = (v: unknown, d: number) => (typeof v === 'number' && Number.isInteger(v) ? v : d);

export function emptyTab(): TabSetting {
  return { active: false, icon: '', layout: '' };
}

export function readSettings(app: Record<string, unknown>): AppSettings {
  const presets = Array.isArray(app.presets) ? app.presets : [];
  const slots: PresetSlot[] = [];
  for (let i = 0; i < SLOT_COUNT; ++i) {
    const p = presets[i] && typeof presets[i] === 'object' ? (presets[i] as Record<string, unknown>) : {};
    const tabs: TabSetting[] = [];
    for (let k = 0; k < TAB_COUNT; ++k) {
      tabs.push({
        active: getPath(p, `tabs.tab${k}.active`) === true,
        icon: str(getPath(p, `tabs.tab${k}.icon`)),
        layout: str(getPath(p, `tabs.tab${k}.layout`)),
      });
    }
    const { lib: _l, icon: _i, tabs: _t, ...extra } = p;
    slots.push({ lib: str(p.lib), icon: str(p.icon), tabs, extra });
  }
  const pos = (app.position && typeof app.position === 'object' ? app.position : {}) as Record<string, unknown>;
  const rest: Record<string, unknown> = { ...app };
  for (const k of ['presets', 'homepage', 'position', 'emulatetouch', 'debug', ...SERVED_ONLY]) delete rest[k];
  return {
    slots,
    homePreset: int(getPath(app, 'homepage.preset'), 0),
    homeTab: int(getPath(app, 'homepage.tab'), 0),
    position: {
      fullscreen: pos.fullscreen !== false,
      top: int(pos.top, 0),
      left: int(pos.left, 0),
      width: int(pos.width, 1920),
      height: int(pos.height, 1080),
    },
    emulateTouch: app.emulatetouch === true,
    debug: app.debug === true,
    rest,
  };
}

function slotIsEmpty(s: PresetSlot): boolean {
  return s.lib === '' && s.icon === '' && Object.keys(s.extra).length === 0 && s.tabs.every((t) => !t.active && t.icon === '' && t.layout === '');
}

/**
 * The file to save. Empty slots at the end are left out (the tablet shows
 * them as "-" anyway); the array never exceeds nine, which the tablet would
 * refuse. Empty tabs are left out; a tab with a layout keeps it even when
 * hidden, so switching it off loses nothing.
 */
export function writeSettings(s: AppSettings): Record<string, unknown> {
  let count = s.slots.length;
  while (count > 0 && slotIsEmpty(s.slots[count - 1])) --count;
  const presets = s.slots.slice(0, Math.min(count, SLOT_COUNT)).map((slot) => {
    const tabs: Record<string, unknown> = {};
    slot.tabs.slice(0, TAB_COUNT).forEach((t, k) => {
      if (!t.active && t.icon === '' && t.layout === '') return;
      const tab: Record<string, unknown> = { active: t.active, icon: t.icon };
      if (t.layout !== '') tab.layout = t.layout;
      tabs[`tab${k}`] = tab;
    });
    return { ...slot.extra, lib: slot.lib, icon: slot.icon, tabs };
  });
  const out: Record<string, unknown> = {
    ...s.rest,
    emulatetouch: s.emulateTouch,
    homepage: { preset: clamp(s.homePreset, 0, SLOT_COUNT - 1), tab: clamp(s.homeTab, -1, TAB_COUNT - 1) },
    presets,
  };
  if (s.debug) out.debug = true;
  if (!s.position.fullscreen) {
    out.position = { fullscreen: false, top: s.position.top, left: s.position.left, width: s.position.width, height: s.position.height };
  } else {
    out.position = { fullscreen: true };
  }
  return out;
}

function clamp(v: number, lo: number, hi: number) {
  return Math.max(lo, Math.min(hi, Math.trunc(v)));
}
