import { useEffect, useRef, useState } from 'preact/hooks';
import { ApiError, request } from '../api';
import type { LayoutDoc } from '../model/layout';

// The page as the tablet's own page builder draws it, refreshed a moment
// after the last edit so typing and dragging do not flood the tablet.
export function PreviewPane({ doc }: { doc: LayoutDoc }) {
  const [url, setUrl] = useState<string | undefined>();
  const [state, setState] = useState<string>('');
  const [auto, setAuto] = useState(true);
  const [tick, setTick] = useState(0);
  const seq = useRef(0);

  useEffect(() => {
    if (!auto && tick === 0) return;
    const my = ++seq.current;
    const timer = window.setTimeout(async () => {
      setState('Drawing…');
      try {
        const res = await request('POST', '/api/preview', JSON.stringify(doc), 'application/json');
        const blob = await res.blob();
        if (my !== seq.current) return;
        setUrl((old) => {
          if (old) URL.revokeObjectURL(old);
          return URL.createObjectURL(blob);
        });
        setState(`Drawn by the tablet at ${new Date().toLocaleTimeString()}`);
      } catch (e) {
        if (my !== seq.current) return;
        setState(e instanceof ApiError && e.status === 404 ? 'This tablet cannot draw previews.' : `No preview: ${(e as Error).message}`);
      }
    }, 700);
    return () => window.clearTimeout(timer);
  }, [auto ? doc : undefined, tick]);

  return (
    <div class="panel preview" data-testid="preview">
      <div class="panel-head">
        <h3>Live preview</h3>
        <label class="check small">
          <input type="checkbox" checked={auto} onChange={(e) => setAuto(e.currentTarget.checked)} /> auto
        </label>
        <button class="small" onClick={() => setTick((t) => t + 1)}>
          Refresh
        </button>
      </div>
      {url ? <img src={url} alt="Preview drawn by the tablet" data-testid="preview-image" /> : <div class="preview-empty" />}
      <small class="muted">{state}</small>
    </div>
  );
}
