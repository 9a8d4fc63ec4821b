import { useEffect, useRef, useState } from 'preact/hooks';
import { getText, isConflict, postJson } from '../api';
import { FilePicker, NoticeBar, type Notice } from './common';

const MAX_PICTURE = 4 * 1024 * 1024;

async function readJson(url: string, tags: Record<string, string | undefined>): Promise<Record<string, unknown>> {
  try {
    const r = await getText(url);
    tags[url] = r.etag;
    return r.text.trim() ? JSON.parse(r.text.replace(/^\uFEFF/, '')) : {};
  } catch {
    return {}; // no file yet: start empty
  }
}

function toBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result).replace(/^data:[^,]*,/, ''));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  });
}

export function TextsPage() {
  const [meta, setMeta] = useState<Record<string, unknown>>({});
  const [lines, setLines] = useState('');
  const [notice, setNotice] = useState<Notice | undefined>();

  // The version of each file this page read, so a send never silently
  // replaces what someone else sent meanwhile.
  const tags = useRef<Record<string, string | undefined>>({});

  useEffect(() => {
    readJson('/api/metadata', tags.current).then(setMeta);
    readJson('/api/messaging', tags.current).then((m) => setLines(Array.isArray(m.lines) ? (m.lines as unknown[]).map(String).join('\n') : ''));
  }, []);

  const str = (k: string) => (typeof meta[k] === 'string' ? (meta[k] as string) : '');
  const save = async (what: string, url: string, body: unknown) => {
    try {
      const res = await postJson(url, body, tags.current[url]);
      tags.current[url] = res.headers.get('ETag') ?? undefined;
      setNotice({ kind: 'ok', text: `${what} sent: the tablet shows it now.` });
    } catch (e) {
      if (isConflict(e)) {
        tags.current[url] = undefined;
        setNotice({ kind: 'error', text: `${what} not sent: it was changed on the tablet since this page read it (playout or another engineer). Your text is still here; send again to replace theirs.` });
      } else setNotice({ kind: 'error', text: `${what} not sent: ${(e as Error).message}` });
    }
  };

  return (
    <div class="page two-col">
      <NoticeBar notice={notice} onClose={() => setNotice(undefined)} />
      <div class="panel">
        <div class="panel-head">
          <h3>Now playing</h3>
          <button class="primary small" onClick={() => save('Now playing', '/api/metadata', meta)}>
            Send
          </button>
        </div>
        <div class="panel-body stack">
          <div class="row">
            {str('image') && <img class="cover" src={`data:image/${str('datatype').replace('.', '') || 'png'};base64,${str('image')}`} alt="Cover" />}
            <div class="stack grow">
              <label class="field">
                <span>Artist (line 1)</span>
                <input value={str('line1')} onInput={(e) => setMeta({ ...meta, line1: e.currentTarget.value })} />
              </label>
              <label class="field">
                <span>Title (line 2)</span>
                <input value={str('line2')} onInput={(e) => setMeta({ ...meta, line2: e.currentTarget.value })} />
              </label>
            </div>
          </div>
          <FilePicker
            class="small"
            accept="image/png,image/jpeg"
            onFile={async (f) => {
              if (!f) return;
              if (f.size > MAX_PICTURE) return setNotice({ kind: 'error', text: 'The cover picture is larger than 4 MB.' });
              const ext = /\.jpe?g$/i.test(f.name) ? '.jpg' : '.png';
              setMeta({ ...meta, image: await toBase64(f), datatype: ext });
            }}
          >
            Cover picture…
          </FilePicker>
        </div>
      </div>
      <div class="panel">
        <div class="panel-head">
          <h3>Ticker messages</h3>
          <button class="primary small" onClick={() => save('Ticker', '/api/messaging', { lines: lines.split('\n').map((l) => l.trim()).filter(Boolean) })}>
            Send
          </button>
        </div>
        <div class="panel-body">
          <textarea rows={10} value={lines} onInput={(e) => setLines(e.currentTarget.value)} placeholder="One message per line" aria-label="Ticker messages" />
        </div>
      </div>
    </div>
  );
}
