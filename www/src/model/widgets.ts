// The widget types of the page builder and the keys each one reads, so the
// palette, the property panel, the canvas and the checks share one table.

export type PropKind =
  | 'colour' // any colour, alpha kept in the colour itself
  | 'colourRgb' // colour whose alpha the builder takes from a separate number
  | 'text'
  | 'glyph'
  | 'int'
  | 'number'
  | 'alpha' // 0..1
  | 'bool'
  | 'select';

export interface PropDef {
  key: string; // dotted path inside the widget object
  label: string;
  kind: PropKind;
  def?: unknown; // the builder's default, shown when the key is absent
  choices?: string[];
  min?: number;
  max?: number;
  required?: boolean;
}

export type ItemList = 'channels' | 'sources' | 'destinations' | 'gpi' | 'gpo';

export interface BindingDef {
  centre: 1 | 2 | 3; // device-list "type": consoles, processing, telephony
  uidKey: string;
  itemKey?: string;
  lists?: ItemList[];
  itemNumeric?: boolean; // the builder reads the item as an integer
  itemDef?: number;
}

export interface WidgetType {
  type: string; // as written in the layout file
  label: string;
  group: 'Console' | 'Keys & logic' | 'Display' | 'Phone & processing' | 'Shapes';
  size: [number, number];
  props: PropDef[];
  binding?: BindingDef;
  seed?: Record<string, unknown>; // keys a new widget starts with
}


export const LAMP_MODES = [
  'OFF', 'ON', 'FLASH', 'FLASH_ULTRA', 'FLASH_FAST', 'FLASH_MEDIUM', 'FLASH_SLOW', 'WINK',
  'FLASH_1000', 'FLASH_500', 'FLASH_250', 'FLASH_125', 'FLASH_375_125', 'DBL_WINK_125',
];
export const GPO_TRIGGERS = ['ON/OFF', 'Pulse 100ms', 'Pulse 500ms', 'TAP'];
export const CONSOLE_TRIGGERS = ['ONAIR', 'PREVIEW', 'TALKBACK'];
export const CHRONO_TRIGGERS = ['ONAIR', 'PREVIEW'];

export const WIDGET_TYPES: WidgetType[] = [
  {
    type: 'virtualfader', label: 'Fader', group: 'Console', size: [108, 600],
    props: [
      { key: 'backgroundcolor', label: 'Background', kind: 'colour' },
      { key: 'textcolor', label: 'Text', kind: 'colour' },
    ],
    binding: { centre: 1, uidKey: 'hardware.hardware.uid', itemKey: 'hardware.item.uid', lists: ['channels'], itemNumeric: true, itemDef: 0 },
    seed: { backgroundcolor: '#D83A3A', textcolor: '#FFFFFF' },
  },
  {
    type: 'virtualmixer', label: 'Virtual mixer', group: 'Console', size: [108, 600],
    props: [
      { key: 'text', label: 'Caption', kind: 'text' },
      { key: 'vmix_sub', label: 'Sub-mixer', kind: 'text' },
      { key: 'vmix_in', label: 'Input', kind: 'text' },
      { key: 'backgroundcolor', label: 'Background', kind: 'colour' },
      { key: 'textcolor', label: 'Text', kind: 'colour' },
    ],
    binding: { centre: 1, uidKey: 'console.uid' },
    seed: { text: 'MIX', backgroundcolor: '#2F80ED', textcolor: '#FFFFFF' },
  },
  {
    type: 'sourceselector', label: 'Source selector', group: 'Console', size: [220, 70],
    props: [
      { key: 'backgroundColorOn', label: 'Background', kind: 'colour' },
      { key: 'textColorOn', label: 'Text', kind: 'colour' },
    ],
    binding: { centre: 1, uidKey: 'hardware.hardware.uid', itemKey: 'hardware.item.uid', lists: ['channels'], itemNumeric: true, itemDef: 0 },
    seed: { backgroundColorOn: '#1E2A38', textColorOn: '#FFFFFF' },
  },
  {
    type: 'switcher', label: 'Switcher', group: 'Console', size: [240, 90],
    props: [
      { key: 'text', label: 'Caption', kind: 'text' },
      { key: 'icon', label: 'Icon', kind: 'glyph' },
      { key: 'backgroundcolor', label: 'Background', kind: 'colour' },
      { key: 'textcolor', label: 'Text', kind: 'colour' },
      { key: 'allowGain', label: 'Allow gain', kind: 'bool', def: false },
    ],
    binding: { centre: 1, uidKey: 'hardware.hardware.uid', itemKey: 'hardware.item.uid', lists: ['destinations'] },
    seed: { text: 'SWITCH', options: [], backgroundcolor: '#263445', textcolor: '#FFFFFF' },
  },
  {
    type: 'vumeter', label: 'Meter', group: 'Console', size: [60, 400],
    props: [
      { key: 'text', label: 'Caption', kind: 'text' },
      { key: 'normal', label: 'Normal', kind: 'colour' },
      { key: 'warning', label: 'Warning', kind: 'colour' },
      { key: 'alert', label: 'Alert', kind: 'colour' },
      { key: 'peakcolor', label: 'Peak', kind: 'colour' },
      { key: 'alphadark', label: 'Unlit opacity', kind: 'alpha', def: 0.8 },
    ],
    binding: { centre: 1, uidKey: 'hardware.hardware.uid', itemKey: 'hardware.item.uid', lists: ['sources', 'destinations'] },
    seed: { normal: '#3BD16F', warning: '#FFB020', alert: '#FF3B30', peakcolor: '#FFFFFF' },
  },
  {
    type: 'profiles', label: 'Profile buttons', group: 'Console', size: [300, 80],
    props: [
      { key: 'backgroundcolor', label: 'Background', kind: 'colour' },
      { key: 'textcolor', label: 'Text', kind: 'colour' },
    ],
    binding: { centre: 1, uidKey: 'console.uid' },
    seed: { backgroundcolor: '#263445', textcolor: '#FFFFFF' },
  },
  {
    type: 'keyButton', label: 'Key button', group: 'Keys & logic', size: [75, 75],
    props: [
      { key: 'module_id', label: 'User module (0–49)', kind: 'int', min: 0, max: 49, required: true },
      { key: 'button_id', label: 'Button (0–48)', kind: 'int', min: 0, max: 48, required: true },
      { key: 'text', label: 'Caption', kind: 'text' },
      { key: 'icon', label: 'Icon', kind: 'glyph' },
      { key: 'backgroundColorOff', label: 'Lamp dark', kind: 'colour' },
      { key: 'backgroundColorOn', label: 'Lamp lit', kind: 'colour' },
      { key: 'textColorOff', label: 'Text, dark', kind: 'colour' },
      { key: 'textColorOn', label: 'Text, lit', kind: 'colour' },
    ],
    seed: { module_id: 0, button_id: 0, text: 'KEY', backgroundColorOff: '#000000', backgroundColorOn: '#ADFF2F', textColorOff: '#FFFFFF', textColorOn: '#000000' },
  },
  {
    type: 'gpo', label: 'GPO', group: 'Keys & logic', size: [200, 80],
    props: [
      { key: 'text', label: 'Caption', kind: 'text' },
      { key: 'trigger.name', label: 'Trigger', kind: 'select', choices: GPO_TRIGGERS },
      { key: 'backgroundcolor', label: 'Background', kind: 'colour' },
      { key: 'backgroundColorOn', label: 'Closed', kind: 'colour' },
      { key: 'backgroundColorOff', label: 'Open', kind: 'colour' },
    ],
    binding: { centre: 1, uidKey: 'hardware.hardware.uid', itemKey: 'hardware.item.uid', lists: ['gpo'] },
    seed: { text: 'GPO', trigger: { name: 'ON/OFF' }, backgroundcolor: '#263445', backgroundColorOn: '#3BD16F', backgroundColorOff: '#555555' },
  },
  {
    type: 'gpi', label: 'GPI', group: 'Keys & logic', size: [200, 80],
    props: [
      { key: 'text', label: 'Caption', kind: 'text' },
      { key: 'textOn', label: 'Text when closed', kind: 'text' },
      { key: 'textOff', label: 'Text when open', kind: 'text' },
      { key: 'backgroundcolor', label: 'Background', kind: 'colour' },
      { key: 'backgroundColorOn', label: 'Closed', kind: 'colour' },
      { key: 'backgroundColorOff', label: 'Open', kind: 'colour' },
    ],
    binding: { centre: 1, uidKey: 'hardware.hardware.uid', itemKey: 'hardware.item.uid', lists: ['gpi'] },
    seed: { text: 'GPI', textOn: 'ON', textOff: 'OFF', backgroundcolor: '#263445', backgroundColorOn: '#FF3B30', backgroundColorOff: '#555555' },
  },
  {
    type: 'lockZone', label: 'Lock zone', group: 'Keys & logic', size: [300, 200],
    props: [
      { key: 'alpha', label: 'Veil opacity', kind: 'alpha', def: 0.46 },
      { key: 'timeout', label: 'Relock after (s)', kind: 'int', def: 5, min: 0, max: 3600 },
      { key: 'uselongtap', label: 'Long tap unlocks', kind: 'bool', def: true },
    ],
    seed: { alpha: 0.46, timeout: 5, uselongtap: true },
  },
  {
    type: 'statuspanel', label: 'Status panel', group: 'Display', size: [240, 70],
    props: [
      { key: 'text', label: 'Caption', kind: 'text' },
      { key: 'icon', label: 'Icon', kind: 'glyph' },
      { key: 'trigger.name', label: 'Lights on', kind: 'select', choices: CONSOLE_TRIGGERS },
      { key: 'backgroundColorOn', label: 'Lit', kind: 'colour' },
      { key: 'textColorOn', label: 'Text, lit', kind: 'colour' },
    ],
    binding: { centre: 1, uidKey: 'console.uid' },
    seed: { text: 'ON AIR', icon: 'icon-mic', trigger: { name: 'ONAIR' }, backgroundColorOn: '#E53935', textColorOn: '#FFFFFF' },
  },
  {
    type: 'chrono', label: 'Chronometer', group: 'Display', size: [320, 200],
    props: [
      { key: 'trigger.name', label: 'Starts on', kind: 'select', choices: CHRONO_TRIGGERS },
      { key: 'step', label: 'Step (s)', kind: 'int', def: 5, min: 1, max: 3600 },
      { key: 'textcolor', label: 'Text', kind: 'colour' },
    ],
    binding: { centre: 1, uidKey: 'console.uid' },
    seed: { trigger: { name: 'ONAIR' }, step: 5, textcolor: '#FFFFFF' },
  },
  {
    type: 'watch', label: 'Clock', group: 'Display', size: [240, 240],
    props: [
      { key: 'backgroundcolor', label: 'Background', kind: 'colour' },
      { key: 'textcolor', label: 'Text', kind: 'colour' },
    ],
    seed: { backgroundcolor: '#101820', textcolor: '#FFFFFF' },
  },
  {
    type: 'metadataZone', label: 'Now playing', group: 'Display', size: [240, 240],
    props: [
      { key: 'backgroundColorOn', label: 'Background', kind: 'colour' },
      { key: 'textColorOn', label: 'Text', kind: 'colour' },
    ],
    seed: { backgroundColorOn: '#000000', textColorOn: '#FFFFFF' },
  },
  {
    type: 'slidingMsg', label: 'Ticker', group: 'Display', size: [600, 50],
    props: [
      { key: 'fontsize', label: 'Font size', kind: 'int', def: 15, min: 1, max: 400 },
      { key: 'backgroundColorOn', label: 'Background', kind: 'colour' },
      { key: 'textColorOn', label: 'Text', kind: 'colour' },
    ],
    seed: { fontsize: 24, backgroundColorOn: '#101820', textColorOn: '#FFFFFF' },
  },
  {
    type: 'phoneline', label: 'Phone line', group: 'Phone & processing', size: [320, 90],
    props: [
      { key: 'text', label: 'Caption', kind: 'text' },
      ...(['empty', 'ready', 'onair', 'pretalk', 'hold'] as const).flatMap((s): PropDef[] => [
        { key: 'background_' + s, label: `Background, ${s}`, kind: 'colour' },
        { key: 'textcolor_' + s, label: `Text, ${s}`, kind: 'colour' },
      ]),
    ],
    binding: { centre: 3, uidKey: 'hardware.hardware.uid', itemKey: 'hardware.item.uid', lists: ['sources'], itemNumeric: true, itemDef: 0 },
    seed: { text: 'LINE', background_empty: '#263445', background_ready: '#2F80ED', background_onair: '#E53935', background_pretalk: '#FFB020', background_hold: '#8E44AD' },
  },
  {
    type: 'processing', label: 'Processing', group: 'Phone & processing', size: [280, 70],
    props: [
      { key: 'name', label: 'Caption', kind: 'text' },
      { key: 'icon', label: 'Icon', kind: 'glyph' },
      { key: 'backgroundcolor', label: 'Background', kind: 'colour' },
      { key: 'textcolor', label: 'Text', kind: 'colour' },
    ],
    binding: { centre: 2, uidKey: 'hardware.hardware.uid', itemKey: 'hardware.item.uid', lists: ['sources'], itemNumeric: true, itemDef: -1 },
    seed: { name: 'PROCESSING', icon: 'icon-equalizer', backgroundcolor: '#263445', textcolor: '#FFFFFF' },
  },
  {
    type: 'freerectangle', label: 'Rectangle', group: 'Shapes', size: [300, 200],
    props: [
      { key: 'backgroundcolor', label: 'Fill', kind: 'colourRgb' },
      { key: 'alpha', label: 'Fill opacity', kind: 'alpha', def: 1 },
      { key: 'bordercolor', label: 'Border', kind: 'colourRgb' },
      { key: 'borderalpha', label: 'Border opacity', kind: 'alpha', def: 1 },
      { key: 'bordersize', label: 'Border width', kind: 'number', def: 0, min: 0, max: 100 },
      { key: 'radius', label: 'Corner radius', kind: 'number', def: 0, min: 0, max: 1000 },
    ],
    seed: { backgroundcolor: '#101820', alpha: 0.72, radius: 12, bordercolor: '#2F80ED', bordersize: 0, borderalpha: 1 },
  },
  {
    type: 'freetext', label: 'Text', group: 'Shapes', size: [200, 40],
    props: [
      { key: 'text', label: 'Text', kind: 'text' },
      { key: 'fontsize', label: 'Font size', kind: 'int', def: 0, min: 0, max: 400 },
      { key: 'fontbold', label: 'Bold', kind: 'bool', def: false },
      { key: 'fontitalic', label: 'Italic', kind: 'bool', def: false },
      { key: 'textcolor', label: 'Colour', kind: 'colour' },
    ],
    seed: { text: 'Text', fontsize: 24, fontbold: true, fontitalic: false, textcolor: '#FFFFFF' },
  },
];

const byLower = new Map(WIDGET_TYPES.map((t) => [t.type.toLowerCase(), t]));

/** Type names compare without regard to letter case, as in the page builder. */
export function widgetType(type: unknown): WidgetType | undefined {
  return typeof type === 'string' ? byLower.get(type.toLowerCase()) : undefined;
}

/** The Livewire number in a device-list name ("<src:12> Mic 1", "<src-12> Mic 1", "<dst-3> : Out"). */
export function livewireNumber(name: string): number | undefined {
  const m = /^<(?:src|dst)[:-](\d+)>/.exec(name);
  return m ? Number(m[1]) : undefined;
}

/** The name without its Livewire tag, for a switcher's option caption. */
export function sourceCaption(name: string): string {
  return name.replace(/^<[^>]*>\s*:?\s*/, '');
}
