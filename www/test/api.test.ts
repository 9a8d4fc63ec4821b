import { afterEach, describe, expect, it, vi } from 'vitest';

// The module reads the saved sign-in at load: give it a session store first.
const session = new Map<string, string>();
vi.stubGlobal('sessionStorage', {
  getItem: (k: string) => session.get(k) ?? null,
  setItem: (k: string, v: string) => void session.set(k, v),
  removeItem: (k: string) => void session.delete(k),
});
const { ApiError, getJson, onPasswordRequest } = await import('../src/api');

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
