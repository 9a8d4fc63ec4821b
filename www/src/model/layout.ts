import { getPath, setPath } from './paths';
import { widgetType, WIDGET_TYPES } from './widgets';

export type Widget = { type: string; [k: string]: unknown };
export interface LayoutDoc {
  name?: string;
  theme?: string;
  content: Widget[];
  [k: string]: unknown;
}
export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function geometry(w: Widget): Rect {
  return { left: num(w.left), top: num(w.top), width: num(w.width), height: num(w.height) };
}

export function withGeometry(w: Widget, r: Partial<Rect>): Widget {
  const out = { ...w };
  for (const k of ['left', 'top', 'width', 'height'] as const) {
    if (r[k] !== undefined) out[k] = Math.round(r[k]!);
  }
  return out;
}

/** Reads a layout file's text; throws with a message a user can act on. */
export function parseLayout(text: string): LayoutDoc {
  let v: unknown;
  try {
    v = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch (e) {
    throw new Error(`The layout is not valid JSON: ${(e as Error).message}`);
  }
  if (v === null || typeof v !== 'object' || Array.isArray(v)) throw new Error('The layout is not a JSON object');
  const doc = v as LayoutDoc;
  const content = Array.isArray(doc.content) ? doc.content.filter((w) => w && typeof w === 'object' && !Array.isArray(w)) : [];
  return { ...doc, content: content as Widget[] };
}

export function emptyLayout(name: string): LayoutDoc {
  return { name: fileName(name), theme: 'None', content: [] };
}

/** Layout names are saved with ".json", as the server stores them. */
export function fileName(name: string): string {
  const n = name.trim();
  return n.toLowerCase().endsWith('.json') ? n : n + '.json';
}

// The tablet's own name rule for files it keeps (layouts and the rest):
// any letter of any script is fine, what would reach outside the folder or
// confuse a file system is not.
const MAX_NAME_BYTES = 200;

/** Why the tablet would refuse `file` as a file name, or '' when it takes it. */
export function fileNameProblem(file: string): string {
  if (!file) return 'Give the layout a name';
  if (file === '.' || file === '..' || file.includes('..')) return 'A name cannot hold ".."';
  if (/[/\\]/.test(file)) return 'A name cannot hold "/" or "\\"';
  if (/[\u0000-\u001f\u007f]/.test(file)) return 'A name cannot hold control characters';
  if (/^\p{L}:/u.test(file)) return 'A name cannot start with a drive letter ("C:")';
  const bytes = new TextEncoder().encode(file).length;
  if (bytes > MAX_NAME_BYTES) return `The name is ${bytes} bytes long in UTF-8; the tablet keeps at most ${MAX_NAME_BYTES}`;
  return '';
}

/**
 * Indices of `content` from the bottom of the page to the top, as the page
 * builder stacks them: creation order, except that each free rectangle is sent
 * to the back when created, and lock zones end above everything in list order.
 */
export function stackOrder(content: Widget[]): number[] {
  const stack: number[] = [];
  content.forEach((w, i) => {
    const t = String(w.type ?? '').toLowerCase();
    if (t === 'freerectangle') stack.unshift(i);
    else stack.push(i);
  });
  const locks = stack.filter((i) => String(content[i].type ?? '').toLowerCase() === 'lockzone');
  return [...stack.filter((i) => !locks.includes(i)), ...locks];
}

export function newWidget(type: string, left: number, top: number): Widget {
  const t = widgetType(type);
  if (!t) throw new Error(`Unknown widget type ${type}`);
  return { type: t.type, left: Math.round(left), top: Math.round(top), width: t.size[0], height: t.size[1], ...structuredClone(t.seed ?? {}) };
}

export function updateWidgets(doc: LayoutDoc, indices: number[], fn: (w: Widget, index: number) => Widget): LayoutDoc {
  const set = new Set(indices);
  return { ...doc, content: doc.content.map((w, i) => (set.has(i) ? fn(w, i) : w)) };
}

export function setProp(doc: LayoutDoc, indices: number[], key: string, value: unknown): LayoutDoc {
  return updateWidgets(doc, indices, (w) => setPath(w, key, value));
}

export function removeWidgets(doc: LayoutDoc, indices: number[]): LayoutDoc {
  const set = new Set(indices);
  return { ...doc, content: doc.content.filter((_, i) => !set.has(i)) };
}

/** Appends copies, shifted so they do not hide the originals; returns the new indices. */
export function pasteWidgets(doc: LayoutDoc, widgets: Widget[], offset = 16): { doc: LayoutDoc; selection: number[] } {
  const copies = widgets.map((w) => {
    const g = geometry(w);
    return withGeometry(structuredClone(w), { left: g.left + offset, top: g.top + offset });
  });
  const start = doc.content.length;
  return { doc: { ...doc, content: [...doc.content, ...copies] }, selection: copies.map((_, k) => start + k) };
}

/**
 * Moves widgets one step up or down the content list (which is what decides
 * their stacking), or to an end. Returns the new indices of the moved widgets.
 */
export function reorder(doc: LayoutDoc, indices: number[], how: 'forward' | 'backward' | 'front' | 'back'): { doc: LayoutDoc; selection: number[] } {
  const tagged = doc.content.map((w, i) => ({ w, sel: indices.includes(i) }));
  let list = tagged;
  if (how === 'front') list = [...tagged.filter((x) => !x.sel), ...tagged.filter((x) => x.sel)];
  else if (how === 'back') list = [...tagged.filter((x) => x.sel), ...tagged.filter((x) => !x.sel)];
  else {
    list = [...tagged];
    const step = how === 'forward' ? 1 : -1;
    const order = list.map((_, i) => i);
    if (step > 0) order.reverse();
    for (const i of order) {
      const j = i + step;
      if (list[i].sel && j >= 0 && j < list.length && !list[j].sel) [list[i], list[j]] = [list[j], list[i]];
    }
  }
  return {
    doc: { ...doc, content: list.map((x) => x.w) },
    selection: list.map((x, i) => (x.sel ? i : -1)).filter((i) => i >= 0),
  };
}

export interface Issue {
  index: number;
  message: string;
}

/** What would make the page builder leave a widget out, or bind it to nothing. */
export function checkLayout(doc: LayoutDoc, knownUnits?: Set<string>): Issue[] {
  const issues: Issue[] = [];
  doc.content.forEach((w, index) => {
    const t = widgetType(w.type);
    if (!t) {
      issues.push({ index, message: `Unknown type "${String(w.type)}": the tablet ignores it` });
      return;
    }
    for (const p of t.props) {
      const v = getPath(w, p.key);
      if (p.required && (typeof v !== 'number' || !Number.isInteger(v))) issues.push({ index, message: `${t.label}: "${p.label}" is required` });
      else if (typeof v === 'number' && ((p.min !== undefined && v < p.min) || (p.max !== undefined && v > p.max)))
        issues.push({ index, message: `${t.label}: "${p.label}" must be between ${p.min} and ${p.max}` });
    }
    if (t.type === 'switcher' && !Array.isArray(w.options)) issues.push({ index, message: 'Switcher: the list of sources is required' });
    const g = geometry(w);
    // Free texts size themselves to their text.
    if (t.type !== 'freetext' && (g.width <= 0 || g.height <= 0)) issues.push({ index, message: `${t.label}: width and height must be above 0` });
    if (t.binding && knownUnits) {
      const uid = getPath(w, t.binding.uidKey);
      if (typeof uid === 'string' && uid !== '' && !knownUnits.has(uid))
        issues.push({ index, message: `${t.label}: bound to "${uid}", which the tablet does not know` });
    }
  });
  return issues;
}

export const PALETTE_GROUPS = [...new Set(WIDGET_TYPES.map((t) => t.group))];
