import { useEffect, useState } from 'preact/hooks';
import { getJson, getText, q } from '../api';

interface Version {
  id: string;
  time?: string;
  size?: number;
}

// Earlier versions the tablet kept of a file; one can be brought back into
// the editor, where it is an ordinary (undoable) edit until saved.
export function VersionsPane({ file, tick, onRestore }: { file: string; tick: number; onRestore: (text: string, when: string) => void }) {
  const [versions, setVersions] = useState<Version[] | undefined>();
  const [error, setError] = useState('');
  const [open, setOpen] = useState(false);

  useEffect(() => {
    if (!open) return;
    getJson<{ content?: Version[] }>(`/api/versions?file=${q(file)}`).then(
      (r) => {
        setVersions(r.content ?? []);
        setError('');
      },
      (e) => setError((e as Error).message),
    );
  }, [file, tick, open]);

  return (
    <div class="panel versions" data-testid="versions">
      <div class="panel-head">
        <h3>Earlier versions</h3>
        <button class="small" onClick={() => setOpen(!open)} data-testid="versions-toggle">
          {open ? 'Hide' : 'Show'}
        </button>
      </div>
      {open && (
        <div class="panel-body">
          {error && <p class="error-text">{error}</p>}
          {versions && versions.length === 0 && <p class="muted">No earlier version yet: one is kept each time the file is saved.</p>}
          <ul class="file-list">
            {versions?.map((v) => {
              const when = v.time ? new Date(v.time).toLocaleString() : v.id;
              return (
                <li key={v.id} class="row">
                  <span class="grow">
                    {when}
                    {v.size !== undefined && <small class="muted"> · {v.size} bytes</small>}
                  </span>
                  <button
                    class="small"
                    onClick={async () => {
                      try {
                        const r = await getText(`/api/versions?file=${q(file)}&id=${q(v.id)}`);
                        onRestore(r.text, when);
                      } catch (e) {
                        setError((e as Error).message);
                      }
                    }}
                  >
                    Restore
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      )}
    </div>
  );
}
