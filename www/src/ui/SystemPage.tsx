import { useState } from 'preact/hooks';
import { clearCredentials, postFile, request } from '../api';
import { downloadBlob, FilePicker, Modal, NoticeBar, type Notice } from './common';

export function SystemPage({ version }: { version: string }) {
  const [notice, setNotice] = useState<Notice | undefined>();
  const [restoreFile, setRestoreFile] = useState<File | undefined>();
  const [rebooting, setRebooting] = useState(false);
  const [reloading, setReloading] = useState(false);
  const [busy, setBusy] = useState(false);

  return (
    <div class="page">
      <NoticeBar notice={notice} onClose={() => setNotice(undefined)} />
      <div class="cards">
        <div class="panel card">
          <h3>Backup</h3>
          <p class="muted">Layouts, themes and every setup file in one archive.</p>
          <button
            class="primary"
            disabled={busy}
            onClick={async () => {
              setBusy(true);
              try {
                const res = await request('GET', '/api/backup');
                const cd = res.headers.get('Content-Disposition') ?? '';
                const name = /filename="?([^";]+)"?/.exec(cd)?.[1] ?? `${new Date().toISOString().slice(0, 10)}.lumetra`;
                downloadBlob(await res.blob(), name);
                setNotice({ kind: 'ok', text: `Backup ${name} downloaded.` });
              } catch (e) {
                setNotice({ kind: 'error', text: `No backup: ${(e as Error).message}` });
              } finally {
                setBusy(false);
              }
            }}
          >
            Download backup
          </button>
        </div>
        <div class="panel card">
          <h3>Restore</h3>
          <p class="muted">Replaces the tablet's layouts, themes and setup with those of a backup, then reloads.</p>
          <FilePicker accept=".lumetra,.zip" onFile={setRestoreFile}>
            Choose a backup…
          </FilePicker>
        </div>
        <div class="panel card">
          <h3>Reload the tablet</h3>
          <p class="muted">The tablet reads its presets, layouts and setup again and rebuilds its pages; the PC keeps running.</p>
          <button onClick={() => setReloading(true)} data-testid="reload-tablet">
            Reload tablet…
          </button>
        </div>
        <div class="panel card">
          <h3>Restart the tablet</h3>
          <p class="muted">The tablet PC restarts; the studio loses its control surface for a minute or two.</p>
          <button class="danger" onClick={() => setRebooting(true)}>
            Restart…
          </button>
        </div>
        <div class="panel card">
          <h3>Access password</h3>
          <p class="muted">When the tablet has a password (web.json), this browser keeps it until the tab is closed.</p>
          <button
            onClick={() => {
              clearCredentials();
              setNotice({ kind: 'info', text: 'This browser no longer holds the password; the tablet will ask again.' });
            }}
          >
            Forget the password in this browser
          </button>
        </div>
        <div class="panel card">
          <h3>About</h3>
          <p class="muted">Lumetra {version}</p>
          <p class="muted">Unsaved work is kept in this browser until the tablet confirms each save; every saved file keeps its last 20 versions on the tablet, and a deleted layout can be brought back from the layouts page.</p>
        </div>
      </div>
      {restoreFile && (
        <Modal title={`Restore ${restoreFile.name}?`} onClose={() => setRestoreFile(undefined)}>
          <p>Files of the same name on the tablet are replaced and the tablet reloads. Earlier versions of saved layouts stay available.</p>
          <div class="row end">
            <button onClick={() => setRestoreFile(undefined)}>Cancel</button>
            <button
              class="danger"
              onClick={async () => {
                const f = restoreFile;
                setRestoreFile(undefined);
                try {
                  await postFile('/api/backup', f, f.name);
                  setNotice({ kind: 'ok', text: `${f.name} restored; the tablet is reloading.` });
                } catch (e) {
                  setNotice({ kind: 'error', text: `Not restored: ${(e as Error).message}` });
                }
              }}
            >
              Restore
            </button>
          </div>
        </Modal>
      )}
      {reloading && (
        <Modal title="Reload the tablet?" onClose={() => setReloading(false)}>
          <p>The tablet shows its loading panel for a moment while every page is rebuilt; a fader being moved right now is let go.</p>
          <div class="row end">
            <button onClick={() => setReloading(false)} autoFocus>
              Cancel
            </button>
            <button
              class="primary"
              data-testid="confirm-reload"
              onClick={async () => {
                setReloading(false);
                try {
                  await request('POST', '/api/reload');
                  setNotice({ kind: 'ok', text: 'The tablet is reloading.' });
                } catch (e) {
                  setNotice({ kind: 'error', text: `Not reloaded: ${(e as Error).message}` });
                }
              }}
            >
              Reload now
            </button>
          </div>
        </Modal>
      )}
      {rebooting && (
        <Modal title="Restart the tablet PC?" onClose={() => setRebooting(false)}>
          <p>
            <b>The control surface goes dark while the PC restarts.</b> Make sure nothing on air depends on it right now.
          </p>
          <div class="row end">
            <button onClick={() => setRebooting(false)} autoFocus>
              Cancel
            </button>
            <button
              class="danger"
              data-testid="confirm-reboot"
              onClick={async () => {
                setRebooting(false);
                try {
                  await request('POST', '/api/reboot');
                  setNotice({ kind: 'info', text: 'The tablet is restarting.' });
                } catch (e) {
                  setNotice({ kind: 'error', text: `Not restarted: ${(e as Error).message}` });
                }
              }}
            >
              Restart now
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}
