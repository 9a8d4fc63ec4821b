// Talks to the tablet's REST interface. Every failure becomes an ApiError
// whose message says what happened in words a studio engineer can act on.

export class ApiError extends Error {
  constructor(message: string, readonly status: number, readonly needsPassword = false) {
    super(message);
  }
}

let credentials: string | undefined = sessionStorage.getItem('lumetra.auth') ?? undefined;
let onPasswordNeeded: (() => void) | undefined;

export function setCredentials(user: string, password: string) {
  credentials = btoa(unescape(encodeURIComponent(`${user}:${password}`)));
  sessionStorage.setItem('lumetra.auth', credentials);
}

export function clearCredentials() {
  credentials = undefined;
  sessionStorage.removeItem('lumetra.auth');
}

export function onPasswordRequest(fn: () => void) {
  onPasswordNeeded = fn;
}

// When the engineer last cancelled the password dialog: a refusal of a
// request sent before that answers a question already declined, and must
// not open the dialog again over the page.
let declinedAt = -Infinity;
export function passwordDeclined() {
  declinedAt = performance.now();
}

export function describeStatus(status: number, statusText: string, authHeader: string | null): ApiError {
  if (status === 401 && authHeader) return new ApiError('The tablet asks for its access password (401). Nothing was changed.', 401, true);
  if (status === 413) return new ApiError(`The tablet refused it as too large (413${statusText ? `: ${statusText}` : ''}). Nothing was changed.`, 413);
  const why = statusText && statusText !== 'OK' ? `: ${statusText}` : '';
  return new ApiError(`The tablet answered ${status}${why}`, status);
}

// A background request (a periodic refresh) never opens the password dialog:
// an engineer who cancelled it would otherwise see it come back every few
// seconds. The next thing they do themselves asks again.
export interface RequestOptions {
  background?: boolean;
  // The version of the file the edit started from (its ETag): the tablet
  // refuses the write with 412 when the file changed since.
  ifMatch?: string;
}

export async function request(method: string, url: string, body?: BodyInit, contentType?: string, options: RequestOptions = {}): Promise<Response> {
  // Marks the request as the configurator's, so a refusal for want of the
  // password comes back to the editor instead of the browser's own prompt.
  const headers: Record<string, string> = { 'X-Requested-With': 'XMLHttpRequest' };
  if (credentials) headers.Authorization = `Basic ${credentials}`;
  if (contentType) headers['Content-Type'] = contentType;
  if (options.ifMatch) headers['If-Match'] = options.ifMatch;
  const startedAt = performance.now();
  let res: Response;
  try {
    res = await fetch(url, { method, body, headers, cache: 'no-store' });
  } catch {
    throw new ApiError('The tablet did not answer: is it running and on the network? Your work is kept in this browser.', 0);
  }
  if (res.status >= 400) {
    // The tablet explains a refusal in a short plain-text body.
    let reason = res.statusText;
    if ((res.headers.get('Content-Type') ?? '').startsWith('text/plain')) {
      const text = (await res.text().catch(() => '')).trim();
      if (text) reason = text.length > 300 ? text.slice(0, 300) + '…' : text;
    }
    const err =
      res.status === 412
        ? new ApiError(reason || 'The file was changed on the tablet since you opened it. Nothing was saved.', 412)
        : describeStatus(res.status, reason, res.headers.get('WWW-Authenticate'));
    if (err.needsPassword && !options.background && startedAt > declinedAt) onPasswordNeeded?.();
    throw err;
  }
  return res;
}

export async function getJson<T>(url: string, options: RequestOptions = {}): Promise<T> {
  const res = await request('GET', url, undefined, undefined, options);
  const text = await res.text();
  if (text.trim() === '') throw new ApiError('The tablet sent an empty answer', res.status);
  try {
    return JSON.parse(text.replace(/^\uFEFF/, '')) as T;
  } catch {
    throw new ApiError('The tablet sent something that is not JSON', res.status);
  }
}

export async function getText(url: string): Promise<{ status: number; text: string; etag?: string }> {
  const res = await request('GET', url);
  return { status: res.status, text: await res.text(), etag: res.headers.get('ETag') ?? undefined };
}

// A file with its version, for an editor that saves it back with If-Match.
export async function getJsonTagged<T>(url: string): Promise<{ value: T; etag?: string }> {
  const r = await getText(url);
  if (r.text.trim() === '') throw new ApiError('The tablet sent an empty answer', r.status);
  try {
    return { value: JSON.parse(r.text.replace(/^\uFEFF/, '')) as T, etag: r.etag };
  } catch {
    throw new ApiError('The tablet sent something that is not JSON', r.status);
  }
}

export function postJson(url: string, value: unknown, ifMatch?: string): Promise<Response> {
  return request('POST', url, JSON.stringify(value, null, 1), 'application/json', { ifMatch });
}

export function isConflict(e: unknown): boolean {
  return e instanceof ApiError && e.status === 412;
}

export function postFile(url: string, file: Blob, name: string): Promise<Response> {
  const form = new FormData();
  form.append('file', file, name);
  return request('POST', url, form);
}

export const q = encodeURIComponent;
