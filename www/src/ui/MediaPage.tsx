import { useEffect, useState } from 'preact/hooks';
import { postFile, q, request } from '../api';
import { loadThemes } from '../store';
import { FilePicker, Modal, NoticeBar, type Notice } from './common';

const MAX_IMAGE = 20 * 1024 * 1024;

export function MediaPage() {
  const [themes, setThemes] = useState<string[]>([]);
  const [notice, setNotice] = useState<Notice | undefined>();
  const [stamp, setStamp] = useState(Date.now());
  const [removing, setRemoving] = useState<string | undefined>();

  const refresh = () => loadThemes().then((t) => setThemes(t.filter((n) => n !== 'None')), (e) => setNotice({ kind: 'error', text: (e as Error).message }));
  useEffect(() => {
    refresh();
  }, []);

  const upload = async (url: string, file: File | undefined, as?: string) => {
    if (!file) return;
    if (!/\.png$/i.test(file.name) && !as) return setNotice({ kind: 'error', text: `${file.name} is not a PNG picture; the tablet shows PNG themes only.` });
    if (file.size > MAX_IMAGE) return setNotice({ kind: 'error', text: `${file.name} is larger than 20 MB.` });
    try {
      await postFile(url, file, as ?? file.name);
      setNotice({ kind: 'ok', text: `${as ?? file.name} uploaded.` });
      setStamp(Date.now());
      refresh();
    } catch (e) {
      setNotice({ kind: 'error', text: `Not uploaded: ${(e as Error).message}` });
    }
  };

  return (
    <div class="page">
      <NoticeBar notice={notice} onClose={() => setNotice(undefined)} />
      <div class="panel">
        <div class="panel-head">
          <h3>Themes</h3>
          <FilePicker class="small primary" accept="image/png" onFile={(f) => upload('/api/themes', f)}>
            Upload PNG…
          </FilePicker>
        </div>
        <p class="muted panel-body">Background pictures for layouts. A layout names its theme in its page properties.</p>
        <div class="thumb-grid">
          {themes.map((t) => (
            <figure key={t} class="thumb">
              <img src={`/api/themes?filename=${q(t + '.png')}&t=${stamp}`} alt={t} loading="lazy" />
              <figcaption class="row">
                <span class="grow">{t}</span>
                <button class="link danger-text" onClick={() => setRemoving(t)}>
                  Delete
                </button>
              </figcaption>
            </figure>
          ))}
          {themes.length === 0 && <p class="muted">No theme yet.</p>}
        </div>
      </div>
      <div class="panel">
        <div class="panel-head">
          <h3>Welcome picture</h3>
          <FilePicker class="small" accept="image/png" onFile={(f) => upload('/api/welcome', f, 'welcome.png')}>
            Replace…
          </FilePicker>
        </div>
        <div class="panel-body">
          <img class="welcome" src={`/api/welcome?t=${stamp}`} alt="Welcome picture" onError={(e) => ((e.currentTarget as HTMLImageElement).style.display = 'none')} />
        </div>
      </div>
      {removing && (
        <Modal title={`Delete the theme ${removing}?`} onClose={() => setRemoving(undefined)}>
          <p>Layouts that use it show no background picture until another theme is chosen.</p>
          <div class="row end">
            <button onClick={() => setRemoving(undefined)}>Cancel</button>
            <button
              class="danger"
              onClick={async () => {
                const t = removing;
                setRemoving(undefined);
                try {
                  await request('DELETE', `/api/themes?filename=${q(t)}`);
                  refresh();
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
