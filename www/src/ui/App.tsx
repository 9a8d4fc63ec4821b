import { useEffect, useState } from 'preact/hooks';
import { getJson, onPasswordRequest, passwordDeclined, setCredentials } from '../api';
import { Glyph, Modal } from './common';
import { PresetsEditor } from './PresetsEditor';
import { LayoutEditor } from './LayoutEditor';
import { HardwarePage } from './HardwarePage';
import { MediaPage } from './MediaPage';
import { TextsPage } from './TextsPage';
import { SystemPage } from './SystemPage';

export interface TabletInfo {
  version: string;
  page: { width: number; height: number };
}

const SECTIONS = [
  { id: 'layouts', label: 'Layouts', icon: 'icon-dashboard' },
  { id: 'presets', label: 'Presets', icon: 'icon-view_module' },
  { id: 'hardware', label: 'Hardware', icon: 'icon-settings_input_component' },
  { id: 'media', label: 'Themes', icon: 'icon-image' },
  { id: 'texts', label: 'Now playing & ticker', icon: 'icon-queue_music' },
  { id: 'system', label: 'System', icon: 'icon-settings' },
] as const;
type SectionId = (typeof SECTIONS)[number]['id'];

function sectionFromHash(): SectionId {
  const h = location.hash.replace(/^#\/?/, '').split('/')[0];
  return (SECTIONS.find((s) => s.id === h)?.id ?? 'layouts') as SectionId;
}

export function App() {
  const [section, setSection] = useState<SectionId>(sectionFromHash());
  const [info, setInfo] = useState<TabletInfo>({ version: '', page: { width: 1920, height: 1000 } });
  const [askPassword, setAskPassword] = useState(false);
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    onPasswordRequest(() => setAskPassword(true));
    const onHash = () => setSection(sectionFromHash());
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, []);

  useEffect(() => {
    getJson<Record<string, unknown>>('/api/config').then(
      (c) => {
        const bg = (c.background ?? {}) as { width?: number; height?: number };
        setInfo({
          version: typeof c.version === 'string' ? c.version : '',
          page: { width: bg.width && bg.width > 0 ? bg.width : 1920, height: bg.height && bg.height > 0 ? bg.height : 1000 },
        });
      },
      () => undefined, // the editors say why when they load
    );
  }, [generation]);

  return (
    <div class="shell">
      <nav class="sidebar">
        <div class="brand">
          <span class="brand-mark">L</span>
          <div>
            <strong>Lumetra</strong>
            <small>Configurator {info.version && `· ${info.version}`}</small>
          </div>
        </div>
        {SECTIONS.map((s) => (
          <a key={s.id} href={`#/${s.id}`} class={`nav ${section === s.id ? 'active' : ''}`} data-section={s.id} title={s.label} aria-current={section === s.id ? 'page' : undefined}>
            <Glyph name={s.icon} size={20} />
            <span class="nav-label">{s.label}</span>
          </a>
        ))}
        <div class="sidebar-foot muted">
          Page area {info.page.width} × {info.page.height}
        </div>
      </nav>
      <main class="content" key={generation}>
        {section === 'layouts' && <LayoutEditor page={info.page} />}
        {section === 'presets' && <PresetsEditor />}
        {section === 'hardware' && <HardwarePage />}
        {section === 'media' && <MediaPage />}
        {section === 'texts' && <TextsPage />}
        {section === 'system' && <SystemPage version={info.version} />}
      </main>
      {askPassword && (
        <PasswordDialog
          onDone={() => {
            // Editors reload what the refusal kept from them; unsaved work
            // comes back from the browser's drafts.
            setAskPassword(false);
            setGeneration((g) => g + 1);
          }}
          onClose={() => {
            passwordDeclined();
            setAskPassword(false);
          }}
        />
      )}
    </div>
  );
}

function PasswordDialog({ onDone, onClose }: { onDone: () => void; onClose: () => void }) {
  const [user, setUser] = useState('admin');
  const [password, setPassword] = useState('');
  return (
    <Modal title="The tablet asks for its access password" onClose={onClose}>
      <form
        class="stack"
        onSubmit={(e) => {
          e.preventDefault();
          setCredentials(user, password);
          onDone();
        }}
      >
        <p class="muted">Your unsaved work stays in this browser; save again once signed in.</p>
        <label class="field">
          <span>User</span>
          <input value={user} onInput={(e) => setUser(e.currentTarget.value)} autoComplete="username" />
        </label>
        <label class="field">
          <span>Password</span>
          <input type="password" value={password} onInput={(e) => setPassword(e.currentTarget.value)} autoComplete="current-password" autoFocus />
        </label>
        <div class="row end">
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button class="primary" type="submit">
            Sign in
          </button>
        </div>
      </form>
    </Modal>
  );
}
