import { afterEach, describe, expect, it, vi } from 'vitest';

// The module reads the saved sign-in at load: give it a session store first.
const session = new Map<string, string>();
vi.stubGlobal('sessionStorage', {
  getItem: (k: string) => session.get(k) ?? null,
  setItem: (k: string, v: string) => void session.set(k, v),
  removeItem: (k: string) => void session.delete(k),
});
const { ApiError, getJson, isConflict, onPasswordRequest, passwordDeclined, postJson } = await import('../src/api');

function answer(status: number, body = '', headers: Record<string, string> = {}) {
  vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status, headers })));
}

describe('a refusal for want of the password', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('opens the password dialog for what the engineer asked, never for a periodic refresh', async () => {
    const asked = vi.fn();
    onPasswordRequest(asked);
    answer(401, 'password', { 'WWW-Authenticate': 'Basic realm="Lumetra"', 'Content-Type': 'text/plain' });

    const background = (await getJson('/api/status', { background: true }).catch((e: unknown) => e)) as InstanceType<typeof ApiError>;
    expect(background).toBeInstanceOf(ApiError);
    expect(background.needsPassword).toBe(true);
    expect(asked).not.toHaveBeenCalled();

    await expect(getJson('/api/layouts')).rejects.toThrow(/access password \(401\)/);
    expect(asked).toHaveBeenCalledTimes(1);
  });

  it('a refusal of another kind never asks', async () => {
    const asked = vi.fn();
    onPasswordRequest(asked);
    answer(413, 'too big', { 'Content-Type': 'text/plain' });
    await expect(getJson('/api/layouts')).rejects.toThrow(/too large \(413: too big\)/);
    expect(asked).not.toHaveBeenCalled();
  });
});

describe('answers that arrive after the engineer decided', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('a refusal of a request sent before the dialog was cancelled does not open it again', async () => {
    const asked = vi.fn();
    onPasswordRequest(asked);
    let release: (r: Response) => void = () => undefined;
    vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>((resolve) => (release = resolve))));
    const early = getJson('/api/layouts/list').catch((e: unknown) => e);
    passwordDeclined();
    release(new Response('password', { status: 401, headers: { 'WWW-Authenticate': 'Basic realm="Lumetra"' } }));
    expect(await early).toBeInstanceOf(ApiError);
    expect(asked).not.toHaveBeenCalled();

    answer(401, 'password', { 'WWW-Authenticate': 'Basic realm="Lumetra"' });
    await getJson('/api/layouts').catch(() => undefined);
    expect(asked).toHaveBeenCalledTimes(1);
  });

  it('a save carries the version it started from, and a refusal for a newer file is a conflict', async () => {
    const fetchMock = vi.fn(async () => new Response('studio.json was changed on the tablet', { status: 412, headers: { 'Content-Type': 'text/plain' } }));
    vi.stubGlobal('fetch', fetchMock);
    const e = await postJson('/api/layouts', { name: 'studio' }, '"abc"').catch((x: unknown) => x);
    expect(isConflict(e)).toBe(true);
    expect((e as Error).message).toMatch(/changed on the tablet/);
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect((init.headers as Record<string, string>)['If-Match']).toBe('"abc"');
  });
});
