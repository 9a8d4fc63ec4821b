import type { ComponentChildren } from 'preact';
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { argbToFile, cssColour, fileToArgb, rgbHex, withRgbHex } from '../model/colour';
import { glyphFor, searchIcons } from '../icons';

export type NoticeKind = 'info' | 'ok' | 'error';
export interface Notice {
  kind: NoticeKind;
  text: string;
}

export function NoticeBar({ notice, onClose }: { notice?: Notice; onClose?: () => void }) {
  if (!notice) return null;
  return (
    <div class={`notice notice-${notice.kind}`} role={notice.kind === 'error' ? 'alert' : 'status'} data-testid="notice">
      <span>{notice.text}</span>
      {onClose && (
        <button class="link" onClick={onClose} aria-label="Dismiss">
          ×
        </button>
      )}
    </div>
  );
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hidden && el.getClientRects().length > 0);
}

// A dialog holds the keyboard while it is open: the focus starts in it,
// Tab cycles inside it, and on close it goes back to where it came from.
export function Modal({ title, children, onClose, wide }: { title: string; children: ComponentChildren; onClose: () => void; wide?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const key = (e: KeyboardEvent) => e.key === 'Escape' && close.current();
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, []);
  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const el = box.current!;
    const first = el.querySelector<HTMLElement>('[autofocus]') ?? focusables(el).find((f) => !f.classList.contains('modal-close')) ?? el;
    first.focus();
    // Focus that lands outside (a click on the backdrop, a stray script) comes back.
    const keepInside = (e: FocusEvent) => {
      const t = e.target as Node | null;
      if (t && !el.contains(t) && !(t instanceof Element && t.closest('.modal-back') && t.closest('.modal-back') !== el.parentElement))
        (focusables(el)[0] ?? el).focus();
    };
    document.addEventListener('focusin', keepInside);
    return () => {
      document.removeEventListener('focusin', keepInside);
      if (opener && opener.isConnected && opener !== document.body) opener.focus();
    };
  }, []);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Tab') return;
    const list = focusables(box.current!);
    if (list.length === 0) {
      e.preventDefault();
      return;
    }
    const at = list.indexOf(document.activeElement as HTMLElement);
    if (e.shiftKey && at <= 0) {
      e.preventDefault();
      list[list.length - 1].focus();
    } else if (!e.shiftKey && (at === -1 || at === list.length - 1)) {
      e.preventDefault();
      list[0].focus();
    }
  };
  return (
    <div class="modal-back" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={box}
        class={`modal ${wide ? 'modal-wide' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <div class="modal-head">
          <h3 id={titleId}>{title}</h3>
          <button class="link modal-close" onClick={onClose} aria-label="Close">
            ×
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}

export function Glyph({ name, size = 20, class: cls }: { name: string; size?: number; class?: string }) {
  const g = glyphFor(name);
  if (!g) return <span class={`glyph glyph-missing ${cls ?? ''}`} style={{ fontSize: size * 0.5 }}>{name ? '?' : ''}</span>;
  return (
    <span class={`glyph ${cls ?? ''}`} style={{ fontFamily: g.family, fontSize: size }} title={name}>
      {g.char}
    </span>
  );
}

export function GlyphPicker({ value, onPick, onClose }: { value: string; onPick: (name: string) => void; onClose: () => void }) {
  const [query, setQuery] = useState(value.replace(/^icon-/, ''));
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const names = searchIcons(query);
  return (
    <Modal title="Choose an icon" onClose={onClose} wide>
      <div class="row">
        <input ref={input} class="grow" placeholder="Search icons: phone, mic, lock…" value={query} onInput={(e) => setQuery(e.currentTarget.value)} aria-label="Search icons" />
        <button onClick={() => onPick('')}>No icon</button>
      </div>
      <div class="glyph-grid">
        {names.map((n) => (
          <button key={n} class={`glyph-cell ${n === value ? 'selected' : ''}`} onClick={() => onPick(n)} title={n} data-icon={n}>
            <Glyph name={n} size={28} />
            <small>{n.slice(5)}</small>
          </button>
        ))}
        {names.length === 0 && <p class="muted">No icon matches “{query}”.</p>}
      </div>
    </Modal>
  );
}

export function GlyphField({ value, onChange, label, hideLabel }: { value: string; onChange: (v: string) => void; label: string; hideLabel?: boolean }) {
  const [open, setOpen] = useState(false);
  const id = useId();
  // Not a <label> around it all: a click anywhere in the picker would
  // otherwise count as a click on the picker's own button.
  return (
    <div class="field glyph-field">
      {!hideLabel && <label for={id}>{label}</label>}
      <span class="row">
        <button class="glyph-button" onClick={() => setOpen(true)} aria-label={`Choose the ${label.toLowerCase()}: ${value || 'none'}`} type="button">
          <Glyph name={value} size={22} />
        </button>
        <input id={id} class="grow" value={value} onChange={(e) => onChange(e.currentTarget.value)} placeholder="icon-…" aria-label={hideLabel ? label : undefined} />
      </span>
      {open && (
        <GlyphPicker
          value={value}
          onPick={(n) => {
            onChange(n);
            setOpen(false);
          }}
          onClose={() => setOpen(false)}
        />
      )}
    </div>
  );
}

/**
 * A button that opens the browser's file chooser: reachable by Tab and
 * started with Enter or Space, which a label around a hidden input is not.
 */
export function FilePicker({ accept, onFile, children, class: cls, testId }: { accept: string; onFile: (f: File | undefined) => void; children: ComponentChildren; class?: string; testId?: string }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" class={cls} onClick={() => input.current?.click()} data-testid={testId}>
        {children}
      </button>
      <input
        ref={input}
        type="file"
        accept={accept}
        hidden
        tabIndex={-1}
        onChange={(e) => {
          const f = e.currentTarget.files?.[0];
          // The same file chosen twice in a row is a second upload.
          e.currentTarget.value = '';
          onFile(f);
        }}
      />
    </>
  );
}

/** A colour and, when the file can carry it, its alpha; written as the tablet reads it. */
export function ColourField({ label, value, onChange, alpha = true }: { label: string; value: unknown; onChange: (v: string) => void; alpha?: boolean }) {
  const argb = fileToArgb(value);
  const a = (argb >>> 24) & 0xff;
  return (
    <label class="field">
      <span>{label}</span>
      <span class="row colour-row">
        <span class="swatch" style={{ background: cssColour(argb) }}>
          <input type="color" value={rgbHex(argb)} onInput={(e) => onChange(argbToFile(withRgbHex(argb, e.currentTarget.value)))} aria-label={label} />
        </span>
        {alpha && (
          <input
            type="range"
            min={0}
            max={255}
            value={a}
            title={`Opacity ${Math.round((a / 255) * 100)} %`}
            aria-label={`${label} opacity`}
            onInput={(e) => onChange(argbToFile(((Number(e.currentTarget.value) << 24) | (argb & 0xffffff)) >>> 0))}
          />
        )}
        <input class="mono short" value={typeof value === 'string' ? value : ''} placeholder="#FFFFFF" onChange={(e) => onChange(e.currentTarget.value)} />
      </span>
    </label>
  );
}

export function useInterval(fn: () => void, ms: number, deps: unknown[] = []) {
  const saved = useRef(fn);
  saved.current = fn;
  useEffect(() => {
    const id = window.setInterval(() => saved.current(), ms);
    return () => window.clearInterval(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ms, ...deps]);
}

export function downloadBlob(blob: Blob, name: string) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

// A save refused because the file changed on the tablet since it was read:
// both versions side by side, and the engineer decides which one stays.
export function ConflictDialog({
  what,
  mine,
  theirs,
  onKeepMine,
  onTakeTheirs,
  onClose,
}: {
  what: string;
  mine: string;
  theirs: string;
  onKeepMine: () => void;
  onTakeTheirs?: () => void;
  onClose: () => void;
}) {
  return (
    <Modal title={`${what} was changed on the tablet`} onClose={onClose} wide>
      <p data-testid="conflict">
        Someone saved {what} after you opened it. Nothing of yours was written. Keep yours (theirs stays among the earlier versions) or take
        theirs.
      </p>
      <div class="row conflict-columns">
        <div class="grow">
          <h4>Yours</h4>
          <pre class="conflict-text" data-testid="conflict-mine">{mine}</pre>
        </div>
        <div class="grow">
          <h4>On the tablet</h4>
          <pre class="conflict-text" data-testid="conflict-theirs">{theirs}</pre>
        </div>
      </div>
      <div class="row end">
        <button onClick={onClose}>Decide later</button>
        {onTakeTheirs && (
          <button onClick={onTakeTheirs} data-testid="conflict-take-theirs">
            Take theirs
          </button>
        )}
        <button class="primary" onClick={onKeepMine} data-testid="conflict-keep-mine">
          Keep mine
        </button>
      </div>
    </Modal>
  );
}
