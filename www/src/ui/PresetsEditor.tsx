import { useEffect, useLayoutEffect, useMemo, useState } from 'preact/hooks';
import { getJsonTagged, isConflict, postJson } from '../api';
import { dropDraft, loadDraft, saveDraft } from '../model/drafts';
import { readSettings, SLOT_COUNT, TAB_COUNT, writeSettings, type AppSettings, type PresetSlot, type TabSetting } from '../model/presets';
import { loadLayoutList, setDirty, type LayoutEntry } from '../store';
import { ConflictDialog, Glyph, GlyphField, NoticeBar, type Notice } from './common';

const DRAFT = 'config';

export function PresetsEditor() {
  const [settings, setSettings] = useState<AppSettings | undefined>();
  const [saved, setSaved] = useState('');
  const [slot, setSlot] = useState(0);
  const [layouts, setLayouts] = useState<LayoutEntry[]>([]);
  const [notice, setNotice] = useState<Notice | undefined>();
  const [busy, setBusy] = useState(false);
  const [etag, setEtag] = useState<string | undefined>();
  const [conflict, setConflict] = useState<{ theirs: Record<string, unknown>; etag?: string } | undefined>();

  useEffect(() => {
    loadLayoutList().then(setLayouts, () => undefined);
    getJsonTagged<Record<string, unknown>>('/api/config').then(
      ({ value: app, etag: tag }) => {
        setEtag(tag);
        const s = readSettings(app);
        const text = JSON.stringify(writeSettings(s));
        setSaved(text);
        const d = loadDraft<AppSettings>(sessionStorage, DRAFT);
        if (d && JSON.stringify(writeSettings(d.value)) !== text) {
          setSettings(d.value);
          setNotice({ kind: 'info', text: `Unsaved preset changes from ${new Date(d.savedAt).toLocaleString()} were restored from this browser.` });
        } else setSettings(s);
      },
      (e) => {
        setNotice({ kind: 'error', text: `Could not read the application file: ${(e as Error).message}` });
        setSettings(readSettings({}));
      },
    );
  }, []);

  const text = useMemo(() => (settings ? JSON.stringify(writeSettings(settings)) : ''), [settings]);
  const dirty = !!settings && text !== saved;
  // Saved with the render, not a frame later: see the layout editor.
  useLayoutEffect(() => {
    setDirty('presets', dirty);
    if (!settings) return;
    if (dirty) saveDraft(sessionStorage, DRAFT, settings);
    else dropDraft(sessionStorage, DRAFT);
  }, [text, saved]);
  useEffect(() => () => setDirty('presets', false), []);

  const saveAgainst = async (against: string | undefined) => {
    if (!settings) return;
    setBusy(true);
    try {
      const res = await postJson('/api/config', writeSettings(settings), against);
      setEtag(res.headers.get('ETag') ?? undefined);
      setSaved(text);
      dropDraft(sessionStorage, DRAFT);
      setNotice({ kind: 'ok', text: 'Saved: the tablet reloads its pages now.' });
    } catch (e) {
      if (isConflict(e)) {
        try {
          const r = await getJsonTagged<Record<string, unknown>>('/api/config');
          setConflict({ theirs: r.value, etag: r.etag });
        } catch (e2) {
          setNotice({ kind: 'error', text: `Not saved: ${(e2 as Error).message}` });
        }
      } else setNotice({ kind: 'error', text: `Not saved: ${(e as Error).message}` });
    } finally {
      setBusy(false);
    }
  };

  if (!settings) return <div class="page muted">Loading…</div>;
  const cur = settings.slots[slot];
  const setSlotValue = (fn: (p: PresetSlot) => PresetSlot) => setSettings({ ...settings, slots: settings.slots.map((p, i) => (i === slot ? fn(p) : p)) });
  const setTab = (k: number, patch: Partial<TabSetting>) => setSlotValue((p) => ({ ...p, tabs: p.tabs.map((t, i) => (i === k ? { ...t, ...patch } : t)) }));
  const pos = settings.position;

  return (
    <div class="page">
      <div class="toolbar">
        <strong class="doc-name">
          Presets {dirty && <span class="badge">unsaved</span>}
        </strong>
        <button
          class="primary"
          disabled={!dirty || busy}
          data-testid="save-presets"
          onClick={() => saveAgainst(etag)}
        >
          Save
        </button>
      </div>
      <NoticeBar notice={notice} onClose={() => setNotice(undefined)} />
      <div class="slots" data-testid="slots">
        {settings.slots.slice(0, SLOT_COUNT).map((p, i) => (
          <button key={i} class={`slot ${i === slot ? 'active' : ''}`} onClick={() => setSlot(i)} data-slot={i}>
            <Glyph name={p.icon} size={40} />
            <span>{p.lib || '-'}</span>
            <small>
              {p.tabs.filter((t) => t.active).length} tabs{settings.homePreset === i ? ' · home' : ''}
            </small>
          </button>
        ))}
      </div>
      <div class="two-col">
        <div class="panel">
          <div class="panel-head">
            <h3>Preset {slot + 1}</h3>
          </div>
          <div class="panel-body stack">
            <div class="row wrap caption-row">
              <label class="field grow">
                <span>Caption</span>
                <input value={cur.lib} onInput={(e) => setSlotValue((p) => ({ ...p, lib: e.currentTarget.value }))} aria-label="Preset caption" />
              </label>
              <GlyphField label="Icon" value={cur.icon} onChange={(v) => setSlotValue((p) => ({ ...p, icon: v }))} />
            </div>
            <table class="table tabs-table" data-testid="tabs">
              <thead>
                <tr>
                  <th>Tab</th>
                  <th>Shown</th>
                  <th>Icon</th>
                  <th>Layout</th>
                </tr>
              </thead>
              <tbody>
                {cur.tabs.slice(0, TAB_COUNT).map((t, k) => (
                  <tr key={k} data-tab={k}>
                    <td>{k + 1}</td>
                    <td>
                      <input type="checkbox" checked={t.active} onChange={(e) => setTab(k, { active: e.currentTarget.checked })} aria-label={`Tab ${k + 1} shown`} />
                    </td>
                    <td>
                      <GlyphField label={`Tab ${k + 1} icon`} hideLabel value={t.icon} onChange={(v) => setTab(k, { icon: v })} />
                    </td>
                    <td>
                      <select value={t.layout} onChange={(e) => setTab(k, { layout: e.currentTarget.value })} aria-label={`Tab ${k + 1} layout`}>
                        <option value="">(none)</option>
                        {[...new Set([...layouts.map((l) => l.name), ...(t.layout ? [t.layout] : [])])].map((n) => (
                          <option key={n} value={n}>
                            {n}
                            {layouts.some((l) => l.name === n) ? '' : ' (missing)'}
                          </option>
                        ))}
                      </select>
                      {t.active && !t.layout && <small class="error-text">A shown tab needs a layout, or the tablet hides it.</small>}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </div>
        <div class="panel">
          <div class="panel-head">
            <h3>Start-up</h3>
          </div>
          <div class="panel-body stack">
            <div class="row">
              <label class="field grow">
                <span>Home preset</span>
                <select value={settings.homePreset} onChange={(e) => setSettings({ ...settings, homePreset: Number(e.currentTarget.value) })}>
                  {settings.slots.map((p, i) => (
                    <option key={i} value={i}>
                      {i + 1}: {p.lib || '-'}
                    </option>
                  ))}
                </select>
              </label>
              <label class="field grow">
                <span>Home tab</span>
                <select value={settings.homeTab} onChange={(e) => setSettings({ ...settings, homeTab: Number(e.currentTarget.value) })}>
                  <option value={-1}>The home page</option>
                  {Array.from({ length: TAB_COUNT }, (_, k) => (
                    <option key={k} value={k}>
                      Tab {k + 1}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <label class="check">
              <input type="checkbox" checked={pos.fullscreen} onChange={(e) => setSettings({ ...settings, position: { ...pos, fullscreen: e.currentTarget.checked } })} />
              Full screen
            </label>
            {!pos.fullscreen && (
              <div class="grid4">
                {(['left', 'top', 'width', 'height'] as const).map((k) => (
                  <label key={k} class="field">
                    <span>{k}</span>
                    <input type="number" value={pos[k]} onChange={(e) => setSettings({ ...settings, position: { ...pos, [k]: Math.round(Number(e.currentTarget.value)) || 0 } })} />
                  </label>
                ))}
              </div>
            )}
            <label class="check">
              <input type="checkbox" checked={settings.emulateTouch} onChange={(e) => setSettings({ ...settings, emulateTouch: e.currentTarget.checked })} />
              Mouse acts as touch
            </label>
            <label class="check">
              <input type="checkbox" checked={settings.debug} onChange={(e) => setSettings({ ...settings, debug: e.currentTarget.checked })} />
              Debug
            </label>
          </div>
        </div>
      </div>
      {conflict && (
        <ConflictDialog
          what="The application file"
          mine={JSON.stringify(writeSettings(settings), null, 1)}
          theirs={JSON.stringify(conflict.theirs, null, 1)}
          onClose={() => setConflict(undefined)}
          onKeepMine={() => {
            const against = conflict.etag;
            setConflict(undefined);
            saveAgainst(against);
          }}
          onTakeTheirs={() => {
            const theirs = readSettings(conflict.theirs);
            setSettings(theirs);
            setSaved(JSON.stringify(writeSettings(theirs)));
            setEtag(conflict.etag);
            setConflict(undefined);
            setNotice({ kind: 'info', text: "The tablet's presets are in the editor." });
          }}
        />
      )}
    </div>
  );
}
