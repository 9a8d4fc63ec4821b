import { useEffect, useRef, useState } from 'preact/hooks';
import { getJson, getJsonTagged, getText, isConflict, postJson, q } from '../api';
import { readInventory, uidProblem, writeInventory, type InventoryItem } from '../model/inventory';
import { allParams, buildSetup, findSchema, initialForm, type DriverSchema, type RawForm } from '../model/schemaForm';
import { setDirty } from '../store';
import { Modal, NoticeBar, useInterval, type Notice } from './common';

interface DeviceState {
  uid: string;
  connected?: boolean;
  status?: string;
  kind?: string;
}

function readStatus(v: unknown): DeviceState[] {
  const list = Array.isArray(v) ? v : v && typeof v === 'object' ? ((v as Record<string, unknown>).devices ?? (v as Record<string, unknown>).content) : [];
  return Array.isArray(list) ? (list.filter((d) => d && typeof d === 'object' && typeof d.uid === 'string') as DeviceState[]) : [];
}

export function HardwarePage() {
  const [items, setItems] = useState<InventoryItem[]>([]);
  const [rest, setRest] = useState<Record<string, unknown>>({});
  const [schemas, setSchemas] = useState<DriverSchema[]>([]);
  const [status, setStatus] = useState<DeviceState[]>([]);
  const [selected, setSelected] = useState<InventoryItem | undefined>();
  const [isNew, setIsNew] = useState(false);
  const [notice, setNotice] = useState<Notice | undefined>();
  const [adding, setAdding] = useState(false);
  const [removing, setRemoving] = useState<InventoryItem | undefined>();
  const inventoryTag = useRef<string | undefined>();

  const loadInventory = async () => {
    try {
      const r = await getJsonTagged<unknown>('/api/hardware/inventory');
      inventoryTag.current = r.etag;
      const inv = readInventory(r.value);
      setItems(inv.items);
      setRest(inv.rest);
    } catch (e) {
      setNotice({ kind: 'error', text: `Could not read the inventory: ${(e as Error).message}` });
    }
  };
  const pollStatus = (background = true) =>
    getJson<unknown>('/api/status', { background }).then((v) => setStatus(readStatus(v)), () => undefined);

  useEffect(() => {
    loadInventory();
    getJson<DriverSchema[]>('/api/hardware/setup').then(
      (s) => setSchemas(Array.isArray(s) ? s : []),
      (e) => setNotice({ kind: 'error', text: `Could not read the device models: ${(e as Error).message}` }),
    );
    pollStatus(false);
  }, []);
  useInterval(pollStatus, 2000);

  const saveInventory = async (next: InventoryItem[]) => {
    try {
      const res = await postJson('/api/hardware/inventory', writeInventory(next, rest), inventoryTag.current);
      inventoryTag.current = res.headers.get('ETag') ?? undefined;
    } catch (e) {
      if (isConflict(e)) {
        // Someone changed the device list meanwhile: show theirs, change nothing.
        await loadInventory();
        throw new Error('The device list was changed on the tablet since this page read it; it is shown again now. Nothing was changed: try once more.');
      }
      throw e;
    }
    setItems(next);
  };

  return (
    <div class="page two-col">
      <div class="panel">
        <div class="panel-head">
          <h3>Devices</h3>
          <button class="small primary" onClick={() => setAdding(true)} data-testid="add-device">
            Add device
          </button>
        </div>
        <NoticeBar notice={notice} onClose={() => setNotice(undefined)} />
        <table class="table" data-testid="inventory">
          <thead>
            <tr>
              <th>Device</th>
              <th>Kind</th>
              <th>State</th>
              <th>
                <span class="visually-hidden">Remove</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {items.map((it) => {
              const st = status.find((s) => s.uid === it.uid);
              const schema = findSchema(schemas, it.kind);
              return (
                <tr key={it.uid} class={selected?.uid === it.uid ? 'active' : ''} onClick={() => { setSelected(it); setIsNew(false); }} data-uid={it.uid}>
                  <td>
                    <button class="link device-name" onClick={(e) => { e.stopPropagation(); setSelected(it); setIsNew(false); }} aria-pressed={selected?.uid === it.uid}>
                      {it.uid}
                    </button>
                  </td>
                  <td>{schema?.friendlyname ? `${schema.friendlyname}` : it.kind}</td>
                  <td>
                    <span class={`lamp ${st ? (st.connected ? 'ok' : 'bad') : 'idle'}`} />
                    <span data-testid={`state-${it.uid}`}>{st ? (st.connected ? 'Connected' : 'Not connected') : 'Unknown'}</span>
                    {st?.status && <small class="muted"> · {st.status}</small>}
                  </td>
                  <td>
                    <button class="link danger-text" onClick={(e) => { e.stopPropagation(); setRemoving(it); }} aria-label={`Remove ${it.uid}`}>
                      Remove
                    </button>
                  </td>
                </tr>
              );
            })}
            {items.length === 0 && (
              <tr>
                <td colSpan={4} class="muted">
                  No hardware yet: add the studio's console, phone system and processors.
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </div>
      {selected ? (
        <SetupForm
          key={selected.uid}
          item={selected}
          isNew={isNew}
          schema={findSchema(schemas, selected.kind)}
          onSaved={async () => {
            if (isNew) {
              try {
                await saveInventory([...items, selected]);
                setIsNew(false);
                setNotice({ kind: 'ok', text: `${selected.uid} added; the tablet reloads and connects to it.` });
              } catch (e) {
                setNotice({ kind: 'error', text: `The setup was saved but the inventory was not: ${(e as Error).message}` });
              }
            } else setNotice({ kind: 'ok', text: `${selected.uid} saved; the tablet reloads with it.` });
          }}
        />
      ) : (
        <div class="panel empty-state">
          <p>Select a device to edit its setup.</p>
        </div>
      )}
      {adding && (
        <AddDialog
          schemas={schemas}
          existing={items.map((i) => i.uid)}
          onClose={() => setAdding(false)}
          onAdd={(it) => {
            setAdding(false);
            setSelected(it);
            setIsNew(true);
          }}
        />
      )}
      {removing && (
        <Modal title={`Remove ${removing.uid}?`} onClose={() => setRemoving(undefined)}>
          <p>The tablet stops using this device after its next restart. Its setup file stays in the working folder, so adding it again restores it.</p>
          <div class="row end">
            <button onClick={() => setRemoving(undefined)}>Cancel</button>
            <button
              class="danger"
              onClick={async () => {
                const it = removing;
                setRemoving(undefined);
                try {
                  await saveInventory(items.filter((i) => i.uid !== it.uid));
                  if (selected?.uid === it.uid) setSelected(undefined);
                } catch (e) {
                  setNotice({ kind: 'error', text: `Not removed: ${(e as Error).message}` });
                }
              }}
            >
              Remove
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}

function AddDialog({ schemas, existing, onClose, onAdd }: { schemas: DriverSchema[]; existing: string[]; onClose: () => void; onAdd: (it: InventoryItem) => void }) {
  const [uid, setUid] = useState('');
  const [kind, setKind] = useState(schemas[0]?.driver ?? '');
  const problem = uid === '' ? '' : uidProblem(uid, existing);
  return (
    <Modal title="Add a device" onClose={onClose}>
      <form
        class="stack"
        onSubmit={(e) => {
          e.preventDefault();
          if (!uidProblem(uid, existing) && kind) onAdd({ uid, kind });
        }}
      >
        <label class="field">
          <span>Kind</span>
          <select value={kind} onChange={(e) => setKind(e.currentTarget.value)} aria-label="Kind">
            {schemas.map((s) => (
              <option key={s.driver} value={s.driver}>
                {s.friendlyname ? `${s.friendlyname} (${s.driver})` : s.driver}
              </option>
            ))}
          </select>
        </label>
        <label class={`field ${problem ? 'invalid' : ''}`}>
          <span>Name (uid)</span>
          <input value={uid} onInput={(e) => setUid(e.currentTarget.value.trim())} placeholder="studio-b" autoFocus aria-label="Uid" />
          {problem && <small class="error-text">{problem}</small>}
        </label>
        <div class="row end">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button class="primary" type="submit" disabled={!uid || !!problem || !kind}>
            Continue
          </button>
        </div>
      </form>
    </Modal>
  );
}

function SetupForm({ item, schema, isNew, onSaved }: { item: InventoryItem; schema?: DriverSchema; isNew: boolean; onSaved: () => void }) {
  const [original, setOriginal] = useState<Record<string, unknown> | undefined>();
  const [form, setForm] = useState<RawForm>({});
  const [initial, setInitial] = useState('');
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [notice, setNotice] = useState<Notice | undefined>();
  const [busy, setBusy] = useState(false);
  const etag = useRef<string | undefined>();

  useEffect(() => {
    (async () => {
      let file: Record<string, unknown> = {};
      etag.current = undefined;
      if (!isNew) {
        try {
          const r = await getText(`/api/hardware?id=${q(item.uid)}`);
          etag.current = r.etag;
          if (r.status !== 201 && r.text.trim() !== '') file = JSON.parse(r.text.replace(/^\uFEFF/, ''));
        } catch (e) {
          setNotice({ kind: 'error', text: `Could not read the setup of ${item.uid}: ${(e as Error).message}` });
        }
      }
      setOriginal(file);
      const f = schema ? initialForm(schema, file, isNew) : {};
      setForm(f);
      setInitial(JSON.stringify(f));
    })();
  }, [item.uid]);

  const dirty = isNew || JSON.stringify(form) !== initial;
  useEffect(() => {
    setDirty('hardware', dirty);
    return () => setDirty('hardware', false);
  }, [dirty]);

  if (!schema) {
    return (
      <div class="panel">
        <div class="panel-head">
          <h3>{item.uid}</h3>
        </div>
        <p class="muted panel-body">The tablet has no driver for the kind “{item.kind}”.</p>
      </div>
    );
  }
  const params = allParams(schema);
  const set = (id: string, v: string | boolean) => {
    const next = { ...form, [id]: v };
    setForm(next);
    if (errors[id]) setErrors(buildSetup(schema, next, original ?? {}).errors);
  };

  return (
    <form
      class="panel setup-form"
      data-testid="setup-form"
      onSubmit={async (e) => {
        e.preventDefault();
        const r = buildSetup(schema, form, original ?? {});
        setErrors(r.errors);
        if (Object.keys(r.errors).length > 0) {
          setNotice({ kind: 'error', text: 'Some values need fixing before the tablet can use them.' });
          return;
        }
        setBusy(true);
        try {
          const res = await postJson(`/api/hardware?id=${q(item.uid)}&kind=${q(item.kind)}`, r.file, etag.current);
          etag.current = res.headers.get('ETag') ?? undefined;
          setOriginal(r.file);
          setInitial(JSON.stringify(form));
          setNotice(undefined);
          onSaved();
        } catch (err) {
          setNotice({
            kind: 'error',
            text: isConflict(err)
              ? `Not saved: the setup of ${item.uid} was changed on the tablet since this form read it. Your values are still here; open the device again to see the tablet's, or save once more to replace them (theirs is kept as an earlier version).`
              : `Not saved: ${(err as Error).message}`,
          });
          if (isConflict(err)) etag.current = undefined;
        } finally {
          setBusy(false);
        }
      }}
    >
      <div class="panel-head">
        <h3>
          {item.uid} <small class="muted">{schema.friendlyname || schema.driver}</small>
        </h3>
        <button class="primary small" type="submit" disabled={busy || !dirty} data-testid="save-device">
          {isNew ? 'Add to the tablet' : 'Save'}
        </button>
      </div>
      <NoticeBar notice={notice} />
      <div class="panel-body form-grid">
        {params.map((p) => {
          const label = (p.name || p.id) + (p.mandatory ? ' *' : '');
          const err = errors[p.id];
          const v = form[p.id];
          const hasRange = typeof p.min === 'number' && typeof p.max === 'number' && p.min !== p.max;
          let input;
          if (p.type === 'boolean')
            input = (
              <label class="check">
                <input type="checkbox" checked={v === true} onChange={(e) => set(p.id, e.currentTarget.checked)} name={p.id} />
                {p.name || p.id}
              </label>
            );
          else if (p.values && p.values.length > 0)
            input = (
              <select value={String(v ?? '')} onChange={(e) => set(p.id, e.currentTarget.value)} name={p.id} aria-label={p.name || p.id}>
                {!p.values.includes(String(v ?? '')) && <option value={String(v ?? '')}>{String(v ?? '') || '(choose)'}</option>}
                {p.values.map((o) => (
                  <option key={o} value={o}>
                    {o}
                  </option>
                ))}
              </select>
            );
          else if (p.type === 'memo') input = <textarea value={String(v ?? '')} onInput={(e) => set(p.id, e.currentTarget.value)} name={p.id} rows={4} aria-label={p.name || p.id} />;
          else
            input = (
              <input
                value={String(v ?? '')}
                onInput={(e) => set(p.id, e.currentTarget.value)}
                name={p.id}
                aria-label={p.name || p.id}
                type={p.secret ? 'password' : 'text'}
                autoComplete={p.secret ? 'new-password' : undefined}
                inputMode={p.type === 'integer' || p.type === 'float' ? 'decimal' : undefined}
                placeholder={p.secret ? '' : hasRange ? `${p.min} – ${p.max}` : p.format === 'address' ? 'e.g. 192.168.0.20' : p.default !== undefined ? String(p.default) : ''}
              />
            );
          return (
            <div key={p.id} class={`field ${err ? 'invalid' : ''}`} data-param={p.id}>
              {p.type !== 'boolean' && <span>{label}</span>}
              {input}
              {err ? <small class="error-text">{err}</small> : p.hint && <small class="muted">{p.hint}</small>}
            </div>
          );
        })}
      </div>
      {!isNew && (
        <div class="panel-foot muted">
          Saving makes the tablet reload with the new setup.
        </div>
      )}
    </form>
  );
}
