import type { JSX } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { ApiError, getJson, getText, isConflict, postJson, q, request } from '../api';
import { dropDraft, loadDraft, saveDraft } from '../model/drafts';
import { push, redo, seal, start, undo, type History } from '../model/history';
import {
  checkLayout, emptyLayout, fileName, fileNameProblem, geometry, newWidget, parseLayout, pasteWidgets, PALETTE_GROUPS, removeWidgets, reorder,
  setProp as setWidgetProp, stackOrder, updateWidgets, withGeometry, type LayoutDoc, type Rect, type Widget,
} from '../model/layout';
import { mergeLayouts } from '../model/merge';
import { setPath } from '../model/paths';
import { bounds, hitMarquee, resizeRect, snapMove, type Guides, type Handle } from '../model/snap';
import { WIDGET_TYPES, widgetType } from '../model/widgets';
import { loadDevices, loadLayoutList, loadThemes, setDirty, type DeviceLists, type LayoutEntry } from '../store';
import { Glyph, Modal, NoticeBar, useInterval, type Notice } from './common';
import { PropertyPanel } from './PropertyPanel';
import { WidgetView } from './WidgetView';
import { PreviewPane } from './PreviewPane';
import { VersionsPane } from './VersionsPane';

const PALETTE_ICONS: Record<string, string> = {
  virtualfader: 'icon-tune', virtualmixer: 'icon-equalizer', sourceselector: 'icon-input', switcher: 'icon-call_split',
  vumeter: 'icon-signal_cellular_alt', profiles: 'icon-view_list', keyButton: 'icon-radio_button_checked', gpo: 'icon-toggle_on',
  gpi: 'icon-toggle_off', lockZone: 'icon-lock', statuspanel: 'icon-mic', chrono: 'icon-timer', watch: 'icon-access_time',
  metadataZone: 'icon-album', slidingMsg: 'icon-text_rotation_none', phoneline: 'icon-phone_in_talk', processing: 'icon-graphic_eq',
  freerectangle: 'icon-crop_square', freetext: 'icon-text_fields',
};
const DND_TYPE = 'application/x-lumetra-widget';
const LAST_OPEN = 'lumetra.layout.open';
const CLIPBOARD = 'lumetra.clipboard';

interface Drag {
  mode: 'move' | 'resize' | 'marquee';
  x0: number;
  y0: number;
  orig: Map<number, Rect>;
  handle?: Handle;
  key: string;
  marquee?: Rect;
  additive?: boolean;
  moved?: boolean;
}

export function LayoutEditor({ page }: { page: { width: number; height: number } }) {
  const [list, setList] = useState<LayoutEntry[]>([]);
  const [name, setName] = useState<string | undefined>(localStorage.getItem(LAST_OPEN) ?? undefined);
  const [hist, setHist] = useState<History<LayoutDoc> | undefined>();
  const [saved, setSaved] = useState<string>('');
  // The version of the tablet's file the editor started from; undefined for
  // a layout that does not exist there yet.
  const [etag, setEtag] = useState<string | undefined>();
  const [conflict, setConflict] = useState<{ theirs?: LayoutDoc; theirsText: string; etag?: string } | undefined>();
  const [usage, setUsage] = useState<string[]>([]);
  const [deleted, setDeleted] = useState<{ file: string; name: string; time?: string }[] | undefined>();
  const [sel, setSel] = useState<number[]>([]);
  const [notice, setNotice] = useState<Notice | undefined>();
  const [devices, setDevices] = useState<DeviceLists | undefined>();
  const [themes, setThemes] = useState<string[]>([]);
  const [guides, setGuides] = useState<Guides>({ x: [], y: [] });
  const [marquee, setMarquee] = useState<Rect | undefined>();
  const [zoom, setZoom] = useState<'fit' | number>('fit');
  const [fitScale, setFitScale] = useState(0.5);
  const [lit, setLit] = useState(false);
  const [asking, setAsking] = useState<'new' | 'delete' | undefined>();
  const [saving, setSaving] = useState(false);
  const [versionsTick, setVersionsTick] = useState(0);
  const wrap = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | undefined>();
  const focusWidget = useRef<number | undefined>();

  const doc = hist?.present;
  const docText = useMemo(() => (doc ? JSON.stringify(doc) : ''), [doc]);
  const dirty = !!doc && docText !== saved;
  const scale = zoom === 'fit' ? fitScale : zoom;

  const refreshList = useCallback(() => {
    loadLayoutList().then(setList, (e) => setNotice({ kind: 'error', text: `Could not list the layouts: ${(e as Error).message}` }));
  }, []);

  useEffect(() => {
    refreshList();
    loadDevices().then(setDevices);
    loadThemes().then((t) => setThemes(t.filter((n) => n !== 'None')), () => undefined);
  }, [refreshList]);
  // Consoles come and go (and learn their channels once connected): keep the binding lists fresh.
  useInterval(() => loadDevices({ background: true }).then(setDevices), 5000);

  // Fit the page into the space the window leaves.
  useEffect(() => {
    const el = wrap.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setFitScale(Math.max(0.1, Math.min(1, (el.clientWidth - 32) / page.width, (el.clientHeight - 32) / page.height))));
    ro.observe(el);
    return () => ro.disconnect();
  }, [page.width, page.height, name]);

  // Keep unsaved work in the browser until the tablet has it. A layout effect
  // runs with the render itself; a plain effect waits for a frame, which a
  // hidden or busy tab may never draw before the user leaves the page.
  useLayoutEffect(() => {
    if (!name || !doc) return;
    setDirty('layout', dirty);
    if (dirty) {
      const err = saveDraft(sessionStorage, 'layout:' + name, doc, saved, undefined, etag);
      if (err) setNotice({ kind: 'error', text: err });
    } else dropDraft(sessionStorage, 'layout:' + name);
  }, [docText, saved, name, etag]);
  useEffect(() => () => setDirty('layout', false), []);

  const open = useCallback(async (n: string) => {
    setSel([]);
    setNotice(undefined);
    localStorage.setItem(LAST_OPEN, n);
    setName(n);
    let server: LayoutDoc | undefined;
    let serverText = '';
    setEtag(undefined);
    try {
      const r = await getText(`/api/layouts?filename=${q(n)}`);
      setEtag(r.etag);
      server = parseLayout(r.text);
      if (!server.name) server = { name: n, ...server };
      serverText = JSON.stringify(server);
    } catch (e) {
      if (!(e instanceof ApiError && e.status === 404)) {
        setNotice({ kind: 'error', text: `Could not open ${n}: ${(e as Error).message}` });
        if (!loadDraft(sessionStorage, 'layout:' + n)) {
          // Never offer an empty page that a save would write over the real one.
          setHist(undefined);
          return;
        }
      }
    }
    const draft = loadDraft<LayoutDoc>(sessionStorage, 'layout:' + n);
    const base = server ?? emptyLayout(n);
    let h = start(base);
    if (draft && JSON.stringify(draft.value) !== serverText) {
      h = push(h, draft.value);
      // The draft stays tied to the file it started from: when the tablet's
      // copy changed since, its save meets that change instead of replacing it.
      const changedSince = draft.base !== undefined && draft.base !== '' && draft.base !== serverText;
      if (changedSince && draft.etag) setEtag(draft.etag);
      setNotice({
        kind: 'info',
        text: `Unsaved changes from ${new Date(draft.savedAt).toLocaleString()} were restored from this browser tab.${changedSince ? ' The layout was saved elsewhere since: saving shows both versions.' : ''} Save to keep them, or undo to go back to the tablet's copy.`,
      });
    }
    setSaved(serverText);
    setHist(h);
  }, []);

  useEffect(() => {
    if (name) open(name);
  }, []);

  const edit = useCallback(
    (fn: (d: LayoutDoc) => LayoutDoc, key?: string) => setHist((h) => (h ? push(h, fn(h.present), key) : h)),
    [],
  );

  // Saves against the version the editor started from (or, after a
  // conflict, the one the engineer chose to replace).
  const saveAgainst = useCallback(
    async (against: string | undefined) => {
      if (!doc || !name || saving) return;
      setSaving(true);
      const body = { ...doc, name: fileName(name) };
      try {
        const res = await postJson('/api/layouts', body, against);
        setEtag(res.headers.get('ETag') ?? undefined);
        setSaved(JSON.stringify(doc));
        dropDraft(sessionStorage, 'layout:' + name);
        const answer = (await res.json().catch(() => ({}))) as { applied?: string; tabs?: string[] };
        setNotice({
          kind: 'ok',
          text:
            answer.applied === 'queued'
              ? `Saved ${name}. The tablet is rebuilding the page${(answer.tabs?.length ?? 0) > 1 ? 's' : ''} that show it (${(answer.tabs ?? []).join('; ')}).`
              : `Saved ${name}. No tab of any preset shows it yet.`,
        });
        refreshList();
        setVersionsTick((t) => t + 1);
      } catch (e) {
        if (isConflict(e)) {
          // Someone saved this layout since it was opened here: show both,
          // and let the engineer choose; nothing is written until then.
          try {
            const r = await getText(`/api/layouts?filename=${q(name)}`);
            let theirs: LayoutDoc | undefined;
            try {
              theirs = parseLayout(r.text);
            } catch {
              theirs = undefined;
            }
            setConflict({ theirs, theirsText: r.text, etag: r.etag });
          } catch (e2) {
            if (e2 instanceof ApiError && e2.status === 404) setConflict({ theirsText: '', etag: undefined });
            else setNotice({ kind: 'error', text: `Not saved: ${(e as Error).message}` });
          }
        } else setNotice({ kind: 'error', text: `Not saved: ${(e as Error).message}` });
      } finally {
        setSaving(false);
      }
    },
    [doc, name, saving, refreshList],
  );
  const save = useCallback(() => saveAgainst(etag), [saveAgainst, etag]);

  const copy = useCallback(() => {
    if (!doc || sel.length === 0) return;
    localStorage.setItem(CLIPBOARD, JSON.stringify(sel.map((i) => doc.content[i])));
  }, [doc, sel]);
  const paste = useCallback(() => {
    const text = localStorage.getItem(CLIPBOARD);
    if (!text || !hist) return;
    try {
      const r = pasteWidgets(hist.present, JSON.parse(text) as Widget[]);
      setHist(push(seal(hist), r.doc));
      setSel(r.selection);
    } catch {
      localStorage.removeItem(CLIPBOARD);
    }
  }, [hist]);

  const removeSelection = useCallback(() => {
    if (sel.length === 0) return;
    edit((d) => removeWidgets(d, sel));
    setSel([]);
  }, [sel, edit]);

  const restack = (how: 'forward' | 'backward' | 'front' | 'back') => {
    if (!hist || sel.length === 0) return;
    const r = reorder(hist.present, sel, how);
    setHist(push(seal(hist), r.doc));
    setSel(r.selection);
  };

  const align = (how: 'left' | 'right' | 'top' | 'bottom' | 'hcenter' | 'vcenter') => {
    if (!doc) return;
    const b = bounds(sel.map((i) => geometry(doc.content[i])));
    edit((d) =>
      updateWidgets(d, sel, (w) => {
        const g = geometry(w);
        const pos: Partial<Rect> = {
          left: { left: b.left, right: b.left + b.width - g.width, hcenter: b.left + (b.width - g.width) / 2 }[how as 'left'],
          top: { top: b.top, bottom: b.top + b.height - g.height, vcenter: b.top + (b.height - g.height) / 2 }[how as 'top'],
        };
        return withGeometry(w, pos);
      }),
    );
  };

  // Keyboard shortcuts, unless a field has the focus.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const t = e.target as HTMLElement;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable)) return;
      if (document.querySelector('.modal')) return;
      const mod = e.ctrlKey || e.metaKey;
      const k = e.key.toLowerCase();
      if (mod && k === 'z') {
        e.preventDefault();
        setHist((h) => h && (e.shiftKey ? redo(h) : undo(h)));
        setSel([]);
      } else if (mod && k === 'y') {
        e.preventDefault();
        setHist((h) => h && redo(h));
        setSel([]);
      } else if (mod && k === 's') {
        e.preventDefault();
        save();
      } else if (mod && k === 'c') copy();
      else if (mod && k === 'v') paste();
      else if (mod && k === 'd') {
        e.preventDefault();
        copy();
        paste();
      } else if (mod && k === 'a') {
        e.preventDefault();
        if (doc) setSel(doc.content.map((_, i) => i));
      } else if (k === 'delete' || k === 'backspace') {
        e.preventDefault();
        removeSelection();
      } else if (k === 'escape') setSel([]);
      else if (k.startsWith('arrow') && sel.length > 0) {
        e.preventDefault();
        const step = e.shiftKey ? 8 : 1;
        const dx = k === 'arrowleft' ? -step : k === 'arrowright' ? step : 0;
        const dy = k === 'arrowup' ? -step : k === 'arrowdown' ? step : 0;
        edit((d) => updateWidgets(d, sel, (w) => {
          const g = geometry(w);
          return withGeometry(w, { left: g.left + dx, top: g.top + dy });
        }), 'nudge');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [doc, sel, save, copy, paste, removeSelection, edit]);

  // Pointer handling on the page: select, move, resize, marquee.
  const pagePoint = (e: PointerEvent | DragEvent) => {
    const r = canvas.current!.getBoundingClientRect();
    return { x: (e.clientX - r.left) / scale, y: (e.clientY - r.top) / scale };
  };

  const onPointerDown = (e: PointerEvent) => {
    if (!doc || e.button !== 0) return;
    const target = e.target as HTMLElement;
    const p = pagePoint(e);
    const handle = target.dataset.handle as Handle | undefined;
    const idxAttr = (target.closest('[data-index]') as HTMLElement | null)?.dataset.index;
    canvas.current!.setPointerCapture(e.pointerId);
    if (handle && sel.length === 1) {
      drag.current = { mode: 'resize', x0: p.x, y0: p.y, orig: new Map([[sel[0], geometry(doc.content[sel[0]])]]), handle, key: `resize:${Date.now()}` };
      return;
    }
    if (idxAttr !== undefined) {
      const i = Number(idxAttr);
      let next = sel;
      if (e.shiftKey || e.ctrlKey || e.metaKey) next = sel.includes(i) ? sel.filter((x) => x !== i) : [...sel, i];
      else if (!sel.includes(i)) next = [i];
      setSel(next);
      drag.current = { mode: 'move', x0: p.x, y0: p.y, orig: new Map(next.map((k) => [k, geometry(doc.content[k])])), key: `move:${Date.now()}` };
      return;
    }
    drag.current = { mode: 'marquee', x0: p.x, y0: p.y, orig: new Map(), key: '', additive: e.shiftKey };
    if (!e.shiftKey) setSel([]);
  };

  const onPointerMove = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || !doc) return;
    const p = pagePoint(e);
    const dx = p.x - d.x0;
    const dy = p.y - d.y0;
    if (!d.moved && Math.abs(dx) < 2 / scale && Math.abs(dy) < 2 / scale) return;
    d.moved = true;
    if (d.mode === 'marquee') {
      const m = { left: Math.min(p.x, d.x0), top: Math.min(p.y, d.y0), width: Math.abs(dx), height: Math.abs(dy) };
      setMarquee(m);
      const hits = hitMarquee(doc.content.map(geometry), m);
      setSel(d.additive ? [...new Set([...sel, ...hits])] : hits);
      return;
    }
    if (d.mode === 'resize') {
      const [i, r] = [...d.orig.entries()][0];
      const next = resizeRect(r, d.handle!, dx, dy, e.altKey ? 0 : 8);
      edit((doc0) => updateWidgets(doc0, [i], (w) => withGeometry(w, next)), d.key);
      return;
    }
    const box = bounds([...d.orig.values()]);
    const others = doc.content.map((w, i) => (d.orig.has(i) ? undefined : geometry(w))).filter((r): r is Rect => !!r);
    const moved = { ...box, left: box.left + dx, top: box.top + dy };
    const s = e.altKey ? { left: Math.round(moved.left), top: Math.round(moved.top), guides: { x: [], y: [] } } : snapMove(moved, others, page);
    setGuides(s.guides);
    const ox = s.left - box.left;
    const oy = s.top - box.top;
    edit((doc0) => updateWidgets(doc0, [...d.orig.keys()], (w, i) => {
      const o = d.orig.get(i)!;
      return withGeometry(w, { left: o.left + ox, top: o.top + oy });
    }), d.key);
  };

  const onPointerUp = () => {
    drag.current = undefined;
    setGuides({ x: [], y: [] });
    setMarquee(undefined);
    setHist((h) => h && seal(h));
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const type = e.dataTransfer?.getData(DND_TYPE);
    if (!type || !hist) return;
    const t = widgetType(type);
    if (!t) return;
    const p = pagePoint(e);
    const snapTo = (v: number) => Math.round(v / 8) * 8;
    const w = newWidget(t.type, snapTo(Math.max(0, p.x - t.size[0] / 2)), snapTo(Math.max(0, p.y - t.size[1] / 2)));
    setHist(push(seal(hist), { ...hist.present, content: [...hist.present.content, w] }));
    setSel([hist.present.content.length]);
  };

  // From the keyboard, the new widget takes the focus so that the arrows
  // place it at once.
  const addAtCentre = (type: string, focus = false) => {
    if (!hist) return;
    const t = widgetType(type)!;
    const w = newWidget(t.type, Math.round((page.width - t.size[0]) / 16) * 8, Math.round((page.height - t.size[1]) / 16) * 8);
    setHist(push(seal(hist), { ...hist.present, content: [...hist.present.content, w] }));
    setSel([hist.present.content.length]);
    if (focus) focusWidget.current = hist.present.content.length;
  };
  useEffect(() => {
    const i = focusWidget.current;
    if (i === undefined) return;
    focusWidget.current = undefined;
    canvas.current?.querySelector<HTMLElement>(`.widget[data-index="${i}"] .widget-hit`)?.focus();
  });

  const order = doc ? stackOrder(doc.content) : [];
  const knownUnits = devices ? new Set([...devices[1], ...devices[2], ...devices[3]].map((u) => u.uid)) : undefined;
  const issues = doc ? checkLayout(doc, knownUnits && knownUnits.size > 0 ? knownUnits : undefined) : [];
  const themeUrl = doc && typeof doc.theme === 'string' && doc.theme !== 'None' ? `/api/themes?filename=${q(doc.theme + '.png')}` : undefined;

  return (
    <div class="editor">
      <aside class="palette-col">
        <div class="panel">
          <div class="panel-head">
            <h3>Layouts</h3>
            <button class="small" onClick={() => setAsking('new')} data-testid="new-layout">
              New
            </button>
            <button
              class="small"
              data-testid="deleted-toggle"
              onClick={() =>
                deleted
                  ? setDeleted(undefined)
                  : getJson<{ content?: { file: string; name: string; time?: string }[] }>('/api/versions/deleted?folder=layouts').then(
                      (r) => setDeleted(r.content ?? []),
                      (e) => setNotice({ kind: 'error', text: `Could not list deleted layouts: ${(e as Error).message}` }),
                    )
              }
            >
              {deleted ? 'Hide deleted' : 'Recently deleted'}
            </button>
          </div>
          {deleted && (
            <ul class="file-list deleted-list" data-testid="deleted-list">
              {deleted.length === 0 && <li class="muted">No deleted layout is kept.</li>}
              {deleted.map((d) => (
                <li key={d.file} class="row">
                  <span class="grow">
                    {d.name}
                    {d.time && <small class="muted"> · {new Date(d.time).toLocaleString()}</small>}
                  </span>
                  <button
                    class="small"
                    data-testid={`undelete-${d.name}`}
                    onClick={async () => {
                      try {
                        const v = await getJson<{ content?: { id: string }[] }>(`/api/versions?file=${q(d.file)}`);
                        const newest = v.content?.[0];
                        if (!newest) throw new Error('no version is kept');
                        const r = await getText(`/api/versions?file=${q(d.file)}&id=${q(newest.id)}`);
                        const doc = parseLayout(r.text);
                        await postJson('/api/layouts', { ...doc, name: d.name });
                        setDeleted(undefined);
                        refreshList();
                        await open(d.name);
                        setNotice({ kind: 'ok', text: `${d.name} is back on the tablet.` });
                      } catch (e) {
                        setNotice({ kind: 'error', text: `Could not bring ${d.name} back: ${(e as Error).message}` });
                      }
                    }}
                  >
                    Restore
                  </button>
                </li>
              ))}
            </ul>
          )}
          <ul class="file-list" data-testid="layout-list">
            {list.map((l) => (
              <li key={l.name} class={l.name === name ? 'active' : ''}>
                <button class="link" onClick={() => open(l.name)}>
                  {l.name}
                  {loadDraft(sessionStorage, 'layout:' + l.name) && <span class="dot" title="Unsaved changes in this browser" />}
                </button>
              </li>
            ))}
            {name && !list.some((l) => l.name === name) && (
              <li class="active">
                <button class="link">{name} (new)</button>
              </li>
            )}
          </ul>
        </div>
        <div class="panel palette" data-testid="palette">
          <div class="panel-head">
            <h3>Widgets</h3>
          </div>
          {PALETTE_GROUPS.map((g) => (
            <div key={g}>
              <h5>{g}</h5>
              <div class="palette-grid">
                {WIDGET_TYPES.filter((t) => t.group === g).map((t) => (
                  <div
                    key={t.type}
                    class="palette-item"
                    role="button"
                    tabIndex={0}
                    aria-disabled={!hist}
                    draggable
                    data-type={t.type}
                    title={`Drag onto the page (double-click, Enter or Space adds it in the middle)`}
                    onDragStart={(e) => {
                      e.dataTransfer!.setData(DND_TYPE, t.type);
                      e.dataTransfer!.effectAllowed = 'copy';
                    }}
                    onDblClick={() => addAtCentre(t.type)}
                    onKeyDown={(e) => {
                      if (e.key !== 'Enter' && e.key !== ' ') return;
                      e.preventDefault();
                      addAtCentre(t.type, true);
                    }}
                  >
                    <Glyph name={PALETTE_ICONS[t.type] ?? 'icon-widgets'} size={22} />
                    <span>{t.label}</span>
                  </div>
                ))}
              </div>
            </div>
          ))}
        </div>
      </aside>

      <section class="canvas-col">
        <div class="toolbar">
          <strong class="doc-name">
            {name ?? 'No layout open'}
            {dirty && <span class="badge" data-testid="unsaved">unsaved</span>}
          </strong>
          <button class="primary" onClick={save} disabled={!doc || saving || !dirty} data-testid="save">
            {saving ? 'Saving…' : 'Save'}
          </button>
          <span class="sep" />
          <button onClick={() => { setHist((h) => h && undo(h)); setSel([]); }} disabled={!hist?.past.length} title="Undo (Ctrl+Z)" data-testid="undo">
            <Glyph name="icon-undo" size={18} />
          </button>
          <button onClick={() => { setHist((h) => h && redo(h)); setSel([]); }} disabled={!hist?.future.length} title="Redo (Ctrl+Shift+Z)" data-testid="redo">
            <Glyph name="icon-redo" size={18} />
          </button>
          <span class="sep" />
          <button onClick={copy} disabled={sel.length === 0} title="Copy (Ctrl+C)">
            <Glyph name="icon-content_copy" size={18} />
          </button>
          <button onClick={paste} title="Paste (Ctrl+V)">
            <Glyph name="icon-content_paste" size={18} />
          </button>
          <button onClick={removeSelection} disabled={sel.length === 0} title="Delete (Del)">
            <Glyph name="icon-delete" size={18} />
          </button>
          <span class="sep" />
          <button onClick={() => restack('front')} disabled={sel.length === 0} title="Bring to front">
            <Glyph name="icon-flip_to_front" size={18} />
          </button>
          <button onClick={() => restack('forward')} disabled={sel.length === 0} title="Bring forward">
            <Glyph name="icon-arrow_upward" size={18} />
          </button>
          <button onClick={() => restack('backward')} disabled={sel.length === 0} title="Send backward">
            <Glyph name="icon-arrow_downward" size={18} />
          </button>
          <button onClick={() => restack('back')} disabled={sel.length === 0} title="Send to back">
            <Glyph name="icon-flip_to_back" size={18} />
          </button>
          <span class="grow" />
          <select value={String(zoom)} onChange={(e) => setZoom(e.currentTarget.value === 'fit' ? 'fit' : Number(e.currentTarget.value))} aria-label="Zoom">
            <option value="fit">Fit ({Math.round(fitScale * 100)} %)</option>
            <option value="0.5">50 %</option>
            <option value="0.75">75 %</option>
            <option value="1">100 %</option>
          </select>
          {name && (
            <button class="danger small" onClick={() => {
                setUsage([]);
                setAsking('delete');
                if (name)
                  getJson<{ tabs?: string[] }>(`/api/layouts/usage?filename=${q(name)}`).then(
                    (r) => setUsage(r.tabs ?? []),
                    () => undefined,
                  );
              }} title="Delete this layout from the tablet">
              Delete
            </button>
          )}
        </div>
        <NoticeBar notice={notice} onClose={() => setNotice(undefined)} />
        <div class="canvas-wrap" ref={wrap}>
          {doc ? (
            <div
              class="canvas"
              ref={canvas}
              data-testid="canvas"
              style={{ width: page.width * scale, height: page.height * scale, backgroundImage: themeUrl ? `url(${themeUrl})` : undefined }}
              onPointerDown={onPointerDown}
              onPointerMove={onPointerMove}
              onPointerUp={onPointerUp}
              onPointerCancel={onPointerUp}
              onDragOver={(e) => {
                e.preventDefault();
                e.dataTransfer!.dropEffect = 'copy';
              }}
              onDrop={onDrop}
            >
              <div class="canvas-inner" style={{ transform: `scale(${scale})`, width: page.width, height: page.height, '--inv-scale': String(1 / scale) } as JSX.CSSProperties}>
                {order.map((i, z) => {
                  const w = doc.content[i];
                  const g = geometry(w);
                  const selected = sel.includes(i);
                  return (
                    <div
                      key={i}
                      class={`widget ${selected ? 'selected' : ''} ${widgetType(w.type) ? '' : 'unknown'}`}
                      data-index={i}
                      data-type={String(w.type)}
                      style={{ left: g.left, top: g.top, width: g.width > 0 ? g.width : undefined, height: g.height > 0 ? g.height : undefined, zIndex: z + 1 }}
                    >
                      <div class="widget-look" aria-hidden="true">
                        <WidgetView w={w} lit={lit && selected} />
                      </div>
                      {/* What the keyboard and assistive tools work with: the drawing under
                          it shows the engineer's colours and the tablet's texts, not names. */}
                      <div
                        class="widget-hit"
                        role="button"
                        tabIndex={0}
                        aria-pressed={selected}
                        aria-label={`${widgetType(w.type)?.label ?? String(w.type)} at ${g.left}, ${g.top}`}
                        onKeyDown={(e) => {
                          if (e.key !== 'Enter' && e.key !== ' ') return;
                          e.preventDefault();
                          // Shift adds to the selection or takes out of it, as Shift+click does.
                          setSel((s) => (e.shiftKey ? (s.includes(i) ? s.filter((x) => x !== i) : [...s, i]) : [i]));
                        }}
                      />
                      {selected && sel.length === 1 && (['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'] as Handle[]).map((h) => (
                        <span key={h} class={`handle h-${h}`} data-handle={h} style={{ transform: `scale(${1 / scale})` }} />
                      ))}
                    </div>
                  );
                })}
                {guides.x.map((x) => (
                  <div key={'gx' + x} class="guide guide-x" style={{ left: x, zIndex: 100000 }} />
                ))}
                {guides.y.map((y) => (
                  <div key={'gy' + y} class="guide guide-y" style={{ top: y, zIndex: 100000 }} />
                ))}
                {marquee && <div class="marquee" style={{ ...marquee, zIndex: 100001 }} />}
              </div>
            </div>
          ) : (
            <div class="empty-state">
              <Glyph name="icon-dashboard" size={64} />
              <p>Open a layout on the left, or create a new one.</p>
            </div>
          )}
        </div>
        {issues.length > 0 && (
          <ul class="issues" data-testid="issues">
            {issues.slice(0, 6).map((i) => (
              <li key={i.index + i.message}>
                <button class="link" onClick={() => setSel([i.index])}>
                  ⚠ {i.message}
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>

      <aside class="props-col">
        <div class="panel">
          <div class="panel-head">
            <h3>Properties</h3>
          </div>
          {doc && (
            <PropertyPanel
              doc={doc}
              selection={sel}
              devices={devices}
              themes={themes}
              lit={lit}
              setLit={setLit}
              setProp={(key, value, coalesce) => edit((d) => setWidgetProp(d, sel, key, value), coalesce ? `${coalesce}:${sel.join(',')}` : undefined)}
              setDocProp={(key, value) => edit((d) => setPath(d, key, value))}
              align={align}
            />
          )}
        </div>
        {doc && <PreviewPane doc={doc} />}
        {name && (
          <VersionsPane
            file={`layouts/${name}`}
            tick={versionsTick}
            onRestore={(text, when) => {
              try {
                const v = parseLayout(text);
                edit(() => v);
                setSel([]);
                setNotice({ kind: 'info', text: `The version of ${when} is in the editor: save to make it current (undo takes it back).` });
              } catch (e) {
                setNotice({ kind: 'error', text: (e as Error).message });
              }
            }}
          />
        )}
      </aside>

      {asking === 'new' && (
        <NameDialog
          existing={list.map((l) => l.name)}
          onClose={() => setAsking(undefined)}
          onCreate={(n) => {
            setAsking(undefined);
            const f = fileName(n);
            localStorage.setItem(LAST_OPEN, f);
            setName(f);
            setSaved('');
            // A new file has no version on the tablet: saving it must not be
            // checked against the layout that was open before.
            setEtag(undefined);
            setHist(start(emptyLayout(f)));
            setSel([]);
            setNotice({ kind: 'info', text: `${f} is new: it reaches the tablet when you save it.` });
          }}
        />
      )}
      {conflict && doc && name && (
        <Modal title={`${name} was changed on the tablet`} onClose={() => setConflict(undefined)} wide>
          <p data-testid="conflict">
            Someone saved {name} after you opened it. Nothing of yours was written. Choose which version the tablet keeps; the other one
            is not lost ({conflict.etag ? 'theirs stays among the earlier versions if you keep yours' : 'the file was deleted there'}, yours stays in
            undo if you take theirs).
          </p>
          <div class="row conflict-columns">
            <div class="grow">
              <h4>Yours ({doc.content.length} widgets)</h4>
              <pre class="conflict-text" data-testid="conflict-mine">{JSON.stringify(doc, null, 1)}</pre>
            </div>
            <div class="grow">
              <h4>On the tablet ({conflict.theirs ? `${conflict.theirs.content.length} widgets` : 'deleted'})</h4>
              <pre class="conflict-text" data-testid="conflict-theirs">{conflict.theirsText}</pre>
            </div>
          </div>
          <div class="row end">
            <button onClick={() => setConflict(undefined)}>Decide later</button>
            {conflict.theirs && saved && (
              <button
                data-testid="conflict-merge"
                title="Their changes and yours together, widget by widget"
                onClick={() => {
                  const theirs = conflict.theirs!;
                  let base: LayoutDoc;
                  try {
                    base = parseLayout(saved);
                  } catch {
                    return;
                  }
                  const r = mergeLayouts(base, doc, theirs);
                  setHist((h) => (h ? push(seal(h), r.doc) : start(r.doc)));
                  setSaved(JSON.stringify(theirs));
                  setEtag(conflict.etag);
                  setSel([]);
                  setConflict(undefined);
                  setNotice({
                    kind: 'info',
                    text:
                      r.clashes > 0
                        ? `Merged. ${r.clashes} widget${r.clashes > 1 ? 's were' : ' was'} changed on both sides: both versions are on the page (yours on top); remove the one you do not want, then save.`
                        : 'Merged: their changes and yours are on the page. Check it, then save.',
                  });
                }}
              >
                Merge per widget
              </button>
            )}
            {conflict.theirs && (
              <button
                data-testid="conflict-take-theirs"
                onClick={() => {
                  const theirs = conflict.theirs!;
                  setHist((h) => (h ? push(seal(h), theirs) : start(theirs)));
                  setSaved(JSON.stringify(theirs));
                  setEtag(conflict.etag);
                  setSel([]);
                  setConflict(undefined);
                  setNotice({ kind: 'info', text: `The tablet's version of ${name} is in the editor; yours is one undo away.` });
                }}
              >
                Take theirs
              </button>
            )}
            <button
              class="primary"
              data-testid="conflict-keep-mine"
              onClick={() => {
                const against = conflict.etag;
                setConflict(undefined);
                saveAgainst(against);
              }}
            >
              Keep mine
            </button>
          </div>
        </Modal>
      )}
      {asking === 'delete' && name && (
        <Modal title={`Delete ${name}?`} onClose={() => setAsking(undefined)}>
          {usage.length > 0 && (
            <p class="error-text" data-testid="delete-usage">
              {usage.length === 1 ? 'A tab shows' : `${usage.length} tabs show`} this layout: {usage.join('; ')}. {usage.length === 1 ? 'It' : 'They'} will be
              empty on the tablet.
            </p>
          )}
          <p>The layout is removed from the tablet. It stays under "Recently deleted", from where it can be brought back.</p>
          <div class="row end">
            <button onClick={() => setAsking(undefined)}>Cancel</button>
            <button
              class="danger"
              onClick={async () => {
                setAsking(undefined);
                try {
                  await request('DELETE', `/api/layouts?filename=${q(name)}`, undefined, undefined, { ifMatch: etag });
                  dropDraft(sessionStorage, 'layout:' + name);
                  localStorage.removeItem(LAST_OPEN);
                  setName(undefined);
                  setHist(undefined);
                  setSaved('');
                  refreshList();
                } catch (e) {
                  setNotice({ kind: 'error', text: `Not deleted: ${(e as Error).message}` });
                }
              }}
            >
              Delete
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}

function NameDialog({ existing, onClose, onCreate }: { existing: string[]; onClose: () => void; onCreate: (n: string) => void }) {
  const [n, setN] = useState('');
  const f = n.trim() ? fileName(n) : '';
  const error = !f ? '' : fileNameProblem(f) || (existing.includes(f) ? `${f} already exists` : '');
  return (
    <Modal title="New layout" onClose={onClose}>
      <form
        class="stack"
        onSubmit={(e) => {
          e.preventDefault();
          if (f && !error) onCreate(f);
        }}
      >
        <label class={`field ${error ? 'invalid' : ''}`}>
          <span>File name</span>
          <input value={n} onInput={(e) => setN(e.currentTarget.value)} placeholder="studio-b" autoFocus aria-label="Layout name" />
          {error && <small class="error-text">{error}</small>}
        </label>
        <div class="row end">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button class="primary" type="submit" disabled={!f || !!error}>
            Create
          </button>
        </div>
      </form>
    </Modal>
  );
}

