import { geometry, type LayoutDoc, type Widget } from '../model/layout';
import { getPath } from '../model/paths';
import { LAMP_MODES, livewireNumber, sourceCaption, widgetType, type BindingDef, type PropDef } from '../model/widgets';
import type { DeviceLists, DeviceOption, DeviceUnit } from '../store';
import { ColourField, GlyphField } from './common';

type SetProp = (key: string, value: unknown, coalesce?: string) => void;

const CENTRE_NAMES = { 1: 'console', 2: 'processor', 3: 'phone system' } as const;

export function PropertyPanel(props: {
  doc: LayoutDoc;
  selection: number[];
  devices?: DeviceLists;
  themes: string[];
  lit: boolean;
  setLit: (v: boolean) => void;
  setProp: SetProp;
  setDocProp: (key: string, value: unknown) => void;
  align: (how: 'left' | 'right' | 'top' | 'bottom' | 'hcenter' | 'vcenter') => void;
}) {
  const { doc, selection, setProp } = props;
  if (selection.length === 0) {
    return (
      <div class="panel-body">
        <h4>Page</h4>
        <label class="field">
          <span>Theme (background picture)</span>
          <select value={typeof doc.theme === 'string' ? doc.theme : 'None'} onChange={(e) => props.setDocProp('theme', e.currentTarget.value)} aria-label="Theme">
            {[...new Set(['None', ...props.themes, typeof doc.theme === 'string' ? doc.theme : 'None'])].map((t) => (
              <option key={t} value={t}>
                {t}
              </option>
            ))}
          </select>
        </label>
        <p class="muted">{doc.content.length} widgets. Drag from the palette onto the page; select a widget to edit it.</p>
        <ShortcutHelp />
      </div>
    );
  }
  const widgets = selection.map((i) => doc.content[i]).filter(Boolean);
  const first = widgets[0];
  const sameType = widgets.every((w) => String(w.type).toLowerCase() === String(first.type).toLowerCase());
  const t = widgetType(first.type);
  return (
    <div class="panel-body">
      <h4>{widgets.length > 1 ? `${widgets.length} widgets` : t?.label ?? String(first.type)}</h4>
      {widgets.length > 1 && (
        <div class="row wrap align-tools">
          {(['left', 'hcenter', 'right', 'top', 'vcenter', 'bottom'] as const).map((a) => (
            <button key={a} onClick={() => props.align(a)} title={`Align ${a}`}>
              {{ left: '⇤', hcenter: '↔', right: '⇥', top: '⤒', vcenter: '↕', bottom: '⤓' }[a]}
            </button>
          ))}
        </div>
      )}
      {widgets.length === 1 && <GeometryFields w={first} setProp={setProp} />}
      {sameType && t && (
        <>
          {t.props.map((p) => (
            <PropField key={p.key} def={p} value={getPath(first, p.key)} setProp={setProp} />
          ))}
          {t.type === 'keyButton' && (
            <label class="field">
              <span>Show lamp as (editor only; the automation sets the mode)</span>
              <select value={props.lit ? 'ON' : 'OFF'} onChange={(e) => props.setLit(e.currentTarget.value !== 'OFF')}>
                {LAMP_MODES.map((m) => (
                  <option key={m} value={m}>
                    {m}
                  </option>
                ))}
              </select>
            </label>
          )}
          {t.binding && <BindingFields binding={t.binding} w={first} devices={props.devices} setProp={setProp} />}
          {t.type === 'switcher' && <SwitcherOptions w={first} devices={props.devices} setProp={setProp} />}
        </>
      )}
      {!t && <p class="muted">The tablet does not know this widget type and ignores it.</p>}
    </div>
  );
}

function ShortcutHelp() {
  return (
    <details class="shortcuts">
      <summary>Keyboard shortcuts</summary>
      <dl>
        <dt>Ctrl+Z / Ctrl+Shift+Z</dt>
        <dd>Undo / redo</dd>
        <dt>Ctrl+C / Ctrl+V / Ctrl+D</dt>
        <dd>Copy / paste / duplicate</dd>
        <dt>Delete</dt>
        <dd>Remove the selection</dd>
        <dt>Arrows (Shift: 8 px)</dt>
        <dd>Nudge</dd>
        <dt>Ctrl+A, Esc</dt>
        <dd>Select all, none</dd>
        <dt>Ctrl+S</dt>
        <dd>Save</dd>
        <dt>Alt while dragging</dt>
        <dd>No snapping</dd>
      </dl>
    </details>
  );
}

function GeometryFields({ w, setProp }: { w: Widget; setProp: SetProp }) {
  const g = geometry(w);
  return (
    <div class="grid4">
      {(['left', 'top', 'width', 'height'] as const).map((k) => (
        <label key={k} class="field">
          <span>{k[0].toUpperCase() + k.slice(1)}</span>
          <input
            type="number"
            value={g[k]}
            aria-label={k}
            onChange={(e) => {
              const v = Number(e.currentTarget.value);
              if (Number.isFinite(v)) setProp(k, Math.round(v));
            }}
          />
        </label>
      ))}
    </div>
  );
}

function PropField({ def, value, setProp }: { def: PropDef; value: unknown; setProp: SetProp }) {
  const key = def.key;
  switch (def.kind) {
    case 'colour':
    case 'colourRgb':
      return <ColourField label={def.label} value={value} alpha={def.kind === 'colour'} onChange={(v) => setProp(key, v, 'colour:' + key)} />;
    case 'glyph':
      return <GlyphField label={def.label} value={typeof value === 'string' ? value : ''} onChange={(v) => setProp(key, v)} />;
    case 'bool':
      return (
        <label class="check">
          <input type="checkbox" checked={typeof value === 'boolean' ? value : def.def === true} onChange={(e) => setProp(key, e.currentTarget.checked)} />
          {def.label}
        </label>
      );
    case 'select': {
      const v = typeof value === 'string' ? value : '';
      const choices = def.choices ?? [];
      return (
        <label class="field">
          <span>{def.label}</span>
          <select value={v} onChange={(e) => setProp(key, e.currentTarget.value === '' ? undefined : e.currentTarget.value)} aria-label={def.label}>
            <option value="">(none)</option>
            {[...new Set([...choices, ...(v && !choices.includes(v) ? [v] : [])])].map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
      );
    }
    case 'alpha': {
      const v = typeof value === 'number' ? value : (def.def as number) ?? 1;
      return (
        <label class="field">
          <span>
            {def.label} <b>{Math.round(v * 100)} %</b>
          </span>
          <input type="range" min={0} max={1} step={0.01} value={v} onInput={(e) => setProp(key, Number(e.currentTarget.value), 'alpha:' + key)} aria-label={def.label} />
        </label>
      );
    }
    case 'int':
    case 'number': {
      const invalid = (def.required && typeof value !== 'number') || (typeof value === 'number' && ((def.min !== undefined && value < def.min) || (def.max !== undefined && value > def.max)));
      return (
        <label class={`field ${invalid ? 'invalid' : ''}`}>
          <span>
            {def.label}
            {def.required ? ' *' : ''}
          </span>
          <input
            type="number"
            step={def.kind === 'int' ? 1 : 'any'}
            min={def.min}
            max={def.max}
            value={typeof value === 'number' ? value : ''}
            placeholder={def.def !== undefined ? String(def.def) : ''}
            aria-label={def.label}
            onChange={(e) => {
              const raw = e.currentTarget.value.trim();
              if (raw === '') return setProp(key, undefined);
              const n = Number(raw);
              if (Number.isFinite(n)) setProp(key, def.kind === 'int' ? Math.round(n) : n);
            }}
          />
        </label>
      );
    }
    default:
      return (
        <label class="field">
          <span>{def.label}</span>
          <input value={typeof value === 'string' ? value : ''} onInput={(e) => setProp(key, e.currentTarget.value, 'text:' + key)} aria-label={def.label} />
        </label>
      );
  }
}

function unitsFor(devices: DeviceLists | undefined, b: BindingDef): DeviceUnit[] {
  return devices ? devices[b.centre] : [];
}

function BindingFields({ binding, w, devices, setProp }: { binding: BindingDef; w: Widget; devices?: DeviceLists; setProp: SetProp }) {
  const units = unitsFor(devices, binding);
  const uid = getPath(w, binding.uidKey);
  const uidText = typeof uid === 'string' ? uid : '';
  const unit = units.find((u) => u.uid === uidText);
  const item = binding.itemKey ? getPath(w, binding.itemKey) : undefined;
  const options: DeviceOption[] = unit && binding.lists ? binding.lists.flatMap((l) => (unit.options?.[l] ?? []) as DeviceOption[]) : [];
  const itemText = item === undefined ? '' : String(item);
  return (
    <fieldset class="binding">
      <legend>Hardware</legend>
      <label class={`field ${uidText && !unit ? 'invalid' : ''}`}>
        <span>{CENTRE_NAMES[binding.centre][0].toUpperCase() + CENTRE_NAMES[binding.centre].slice(1)}</span>
        <select value={uidText} onChange={(e) => setProp(binding.uidKey, e.currentTarget.value === '' ? undefined : e.currentTarget.value)} aria-label="Device">
          <option value="">(not bound)</option>
          {units.map((u) => (
            <option key={u.uid} value={u.uid}>
              {u.name ? `${u.name} (${u.uid})` : u.uid}
            </option>
          ))}
          {uidText && !unit && <option value={uidText}>{uidText} (not known to the tablet)</option>}
        </select>
        {units.length === 0 && <small class="muted">No {CENTRE_NAMES[binding.centre]} is running on the tablet: add one under Hardware.</small>}
      </label>
      {binding.itemKey && (
        <label class="field">
          <span>{binding.lists?.includes('channels') ? 'Fader channel' : binding.lists?.includes('gpo') || binding.lists?.includes('gpi') ? 'Pin' : 'Item'}</span>
          {options.length > 0 ? (
            <select
              value={itemText}
              aria-label="Item"
              onChange={(e) => {
                const o = options.find((x) => String(x.uid) === e.currentTarget.value);
                if (!o) return setProp(binding.itemKey!, undefined);
                setProp(binding.itemKey!, binding.itemNumeric ? Number(o.uid) : String(o.uid));
              }}
            >
              <option value="">(none)</option>
              {options.map((o) => (
                <option key={String(o.uid)} value={String(o.uid)}>
                  {o.name}
                </option>
              ))}
              {itemText && !options.some((o) => String(o.uid) === itemText) && <option value={itemText}>{itemText} (not listed)</option>}
            </select>
          ) : (
            <input
              value={itemText}
              aria-label="Item"
              placeholder={binding.itemNumeric ? 'number' : 'id'}
              onChange={(e) => {
                const raw = e.currentTarget.value.trim();
                if (raw === '') return setProp(binding.itemKey!, undefined);
                setProp(binding.itemKey!, binding.itemNumeric ? Math.round(Number(raw)) || 0 : raw);
              }}
            />
          )}
        </label>
      )}
    </fieldset>
  );
}

interface SwitchOption {
  lwid?: number;
  name?: string;
  gain?: number;
}


function SwitcherOptions({ w, devices, setProp }: { w: Widget; devices?: DeviceLists; setProp: SetProp }) {
  const list: SwitchOption[] = Array.isArray(w.options) ? (w.options as SwitchOption[]) : [];
  const uid = getPath(w, 'hardware.hardware.uid');
  const unit = devices?.[1].find((u) => u.uid === uid);
  const sources = (unit?.options?.sources ?? []) as DeviceOption[];
  const update = (next: SwitchOption[]) => setProp('options', next);
  return (
    <fieldset class="binding">
      <legend>Sources offered</legend>
      {list.map((o, i) => (
        <div class="row option-row" key={i}>
          <input class="short" type="number" value={o.lwid ?? 0} title="Livewire number" onChange={(e) => update(list.map((x, k) => (k === i ? { ...x, lwid: Math.round(Number(e.currentTarget.value)) || 0 } : x)))} />
          <input class="grow" value={o.name ?? ''} placeholder="Name" onInput={(e) => update(list.map((x, k) => (k === i ? { ...x, name: e.currentTarget.value } : x)))} />
          <input class="short" type="number" step="0.5" value={o.gain ?? 0} title="Gain dB" onChange={(e) => update(list.map((x, k) => (k === i ? { ...x, gain: Number(e.currentTarget.value) || 0 } : x)))} />
          <button class="link" onClick={() => update(list.filter((_, k) => k !== i))} aria-label="Remove source">
            ×
          </button>
        </div>
      ))}
      <div class="row">
        {sources.length > 0 && (
          <select
            value=""
            aria-label="Add a source"
            onChange={(e) => {
              const s = sources.find((x) => String(x.uid) === e.currentTarget.value);
              if (s) update([...list, { lwid: livewireNumber(s.name) ?? 0, name: sourceCaption(s.name), gain: 0 }]);
            }}
          >
            <option value="">Add a source…</option>
            {sources.map((s) => (
              <option key={String(s.uid)} value={String(s.uid)}>
                {s.name}
              </option>
            ))}
          </select>
        )}
        <button onClick={() => update([...list, { lwid: 0, name: '', gain: 0 }])}>Add row</button>
      </div>
    </fieldset>
  );
}
