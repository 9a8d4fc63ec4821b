// How a widget looks on the editor's canvas: close enough to recognise and
// place it; the live preview beside the canvas is the tablet's own drawing.
import type { JSX } from 'preact';
import { cssColour, fileToArgb } from '../model/colour';
import { geometry, type Widget } from '../model/layout';
import { getPath } from '../model/paths';
import { widgetType } from '../model/widgets';
import { Glyph } from './common';

const col = (w: Widget, key: string, def = 0xffffffff) => cssColour(fileToArgb(w[key], def));
const txt = (w: Widget, key: string) => (typeof getPath(w, key) === 'string' ? (getPath(w, key) as string) : '');
const bound = (w: Widget) => {
  const uid = getPath(w, 'hardware.hardware.uid') ?? getPath(w, 'console.uid');
  const item = getPath(w, 'hardware.item.uid');
  return uid === undefined || uid === '' ? 'not bound' : `${String(uid)}${item !== undefined ? ` · ${String(item)}` : ''}`;
};

export function WidgetView({ w, lit }: { w: Widget; lit: boolean }): JSX.Element {
  const g = geometry(w);
  const t = widgetType(w.type)?.type ?? String(w.type);
  const small = Math.max(10, Math.min(g.width, g.height) * 0.16);
  const base: JSX.CSSProperties = { width: '100%', height: '100%' };
  switch (t) {
    case 'freerectangle': {
      const alpha = typeof w.alpha === 'number' ? w.alpha : 1;
      const balpha = typeof w.borderalpha === 'number' ? w.borderalpha : 1;
      const bs = typeof w.bordersize === 'number' ? w.bordersize : 0;
      return (
        <div
          style={{
            ...base,
            background: cssColour(fileToArgb(w.backgroundcolor), alpha),
            border: bs > 0 ? `${bs}px solid ${cssColour(fileToArgb(w.bordercolor), balpha)}` : 'none',
            borderRadius: typeof w.radius === 'number' ? w.radius : 0,
            boxSizing: 'border-box',
          }}
        />
      );
    }
    case 'freetext': {
      const size = (typeof w.fontsize === 'number' ? w.fontsize : 0) * 1.01;
      return (
        <div
          class="w-freetext"
          style={{ color: col(w, 'textcolor'), fontSize: `${size}pt`, fontWeight: w.fontbold ? 700 : 400, fontStyle: w.fontitalic ? 'italic' : 'normal' }}
        >
          {txt(w, 'text')}
        </div>
      );
    }
    case 'keyButton': {
      const bg = lit ? col(w, 'backgroundColorOn') : col(w, 'backgroundColorOff');
      const fg = lit ? col(w, 'textColorOn') : col(w, 'textColorOff');
      return (
        <div class="w-key" style={{ ...base, background: bg, color: fg }}>
          <div class="w-key-gloss" />
          <Glyph name={txt(w, 'icon')} size={Math.min(g.width, g.height) * 0.42} />
          <span style={{ fontSize: Math.max(9, Math.min(18, g.width / 5)) }}>{txt(w, 'text')}</span>
        </div>
      );
    }
    case 'virtualfader':
    case 'virtualmixer': {
      const label = t === 'virtualmixer' ? txt(w, 'text') || 'MIX' : `CH ${String(getPath(w, 'hardware.item.uid') ?? '–')}`;
      return (
        <div class="w-fader" style={{ ...base, background: '#12181f', color: col(w, 'textcolor') }}>
          <div class="w-fader-head" style={{ background: col(w, 'backgroundcolor') }}>{label}</div>
          <div class="w-fader-track">
            <div class="w-fader-slot" />
            <div class="w-fader-knob" style={{ top: '35%' }} />
          </div>
          <div class="w-fader-keys">
            <span style={{ background: col(w, 'backgroundcolor') }}>ON</span>
            <span>PGM</span>
            <span>PRV</span>
          </div>
        </div>
      );
    }
    case 'vumeter': {
      const alert = col(w, 'alert'), warning = col(w, 'warning'), normal = col(w, 'normal');
      const grad = `linear-gradient(to top, ${normal} 0%, ${normal} 70%, ${warning} 70%, ${warning} 88%, ${alert} 88%)`;
      return (
        <div class="w-meter" style={base}>
          <div class="w-meter-bars">
            <div style={{ background: grad, clipPath: 'inset(30% 0 0 0)' }} />
            <div style={{ background: grad, clipPath: 'inset(36% 0 0 0)' }} />
          </div>
          <span>{txt(w, 'text')}</span>
        </div>
      );
    }
    case 'watch':
      return (
        <div class="w-clock" style={{ ...base, background: col(w, 'backgroundcolor'), color: col(w, 'textcolor') }}>
          <div class="w-clock-face" style={{ borderColor: col(w, 'textcolor') }} />
          <span style={{ fontSize: small }}>12:00:00</span>
        </div>
      );
    case 'chrono':
      return (
        <div class="w-panel" style={{ ...base, background: 'rgba(0,0,0,.55)', color: col(w, 'textcolor') }}>
          <span style={{ fontSize: small * 1.6, fontFamily: 'monospace' }}>00:00</span>
          <small>{txt(w, 'trigger.name') || 'manual'}</small>
        </div>
      );
    case 'metadataZone':
      return (
        <div class="w-meta" style={{ ...base, background: col(w, 'backgroundColorOn') }}>
          <Glyph name="icon-album" size={Math.min(g.width, g.height) * 0.4} />
          <div class="w-meta-band" style={{ color: col(w, 'textColorOn') }}>
            <b>Artist</b>
            <span>Title</span>
          </div>
        </div>
      );
    case 'slidingMsg':
      return (
        <div class="w-ticker" style={{ ...base, background: col(w, 'backgroundColorOn'), color: col(w, 'textColorOn'), fontSize: `${Math.min(g.height * 0.6, (typeof w.fontsize === 'number' ? w.fontsize : 15) * 1.01)}pt` }}>
          Ticker messages scroll here…
        </div>
      );
    case 'lockZone':
      return (
        <div class="w-lock" style={{ ...base, background: `rgba(0,0,0,${typeof w.alpha === 'number' ? w.alpha : 0.46})` }}>
          <Glyph name="icon-lock" size={Math.min(g.width, g.height) * 0.3} />
        </div>
      );
    case 'phoneline':
      return (
        <div class="w-panel w-row" style={{ ...base, background: col(w, 'background_ready'), color: col(w, 'textcolor_ready') }}>
          <Glyph name="icon-phone_in_talk" size={g.height * 0.45} />
          <div>
            <b>{txt(w, 'text') || 'LINE'}</b>
            <small>{bound(w)}</small>
          </div>
        </div>
      );
    case 'processing':
      return (
        <div class="w-panel w-row" style={{ ...base, background: col(w, 'backgroundcolor'), color: col(w, 'textcolor') }}>
          <Glyph name={txt(w, 'icon')} size={g.height * 0.45} />
          <div>
            <b>{txt(w, 'name')}</b>
            <small>preset</small>
          </div>
        </div>
      );
    case 'statuspanel':
      return (
        <div class="w-panel w-row" style={{ ...base, background: lit ? col(w, 'backgroundColorOn') : 'rgba(0,0,0,.56)', color: lit ? col(w, 'textColorOn') : '#fff' }}>
          <span class="w-icon-square" style={{ background: col(w, 'backgroundColorOn') }}>
            <Glyph name={txt(w, 'icon')} size={g.height * 0.4} />
          </span>
          <b>{txt(w, 'text')}</b>
        </div>
      );
    default: {
      // switchers, selectors, profiles, GPIO: a captioned panel
      const bg = w.backgroundcolor !== undefined ? col(w, 'backgroundcolor') : col(w, 'backgroundColorOn');
      const fg = w.textcolor !== undefined ? col(w, 'textcolor') : w.textColorOn !== undefined ? col(w, 'textColorOn') : '#fff';
      return (
        <div class="w-panel" style={{ ...base, background: bg, color: fg }}>
          {typeof w.icon === 'string' && w.icon !== '' && <Glyph name={w.icon} size={g.height * 0.3} />}
          <b>{txt(w, 'text') || widgetType(w.type)?.label || String(w.type)}</b>
          <small>{bound(w)}</small>
        </div>
      );
    }
  }
}
