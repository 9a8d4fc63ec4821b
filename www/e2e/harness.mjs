// Runs the real program on a temporary copy of the demo studio, with the
// studio simulator playing its equipment, all on private loopback addresses,
// and opens Debian's Chromium on its configurator.
import { spawn } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const ADDR = {
  http: '127.0.118.1',
  emulator: '127.0.118.1',
  shotEmulator: '127.0.118.2',
  console: '127.0.118.20',
  xnode: '127.0.118.30',
  spareXnode: '127.0.118.40',
};
export const CHROMIUM = process.env.LUMETRA_CHROMIUM || '/usr/bin/chromium';
const STARTUP_MS = 60_000;

export function freePort(address) {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, address, () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** Resolves when `predicate` holds, polling; rejects with `what` after `timeoutMs`. */
export async function waitFor(predicate, what, timeoutMs = 30_000, everyMs = 150) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const v = await predicate();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, everyMs));
  }
  throw new Error(`Timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

function waitForLine(child, pattern, what) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${seen.slice(-2000)}`)), STARTUP_MS);
    const onData = (d) => {
      seen += d.toString();
      if (pattern.test(seen)) {
        clearTimeout(timer);
        resolve();
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (d) => (seen += d.toString()));
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited with ${code}: ${seen.slice(-2000)}`));
    });
  });
}

function stopChild(child) {
  return new Promise((resolve) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

export class Studio {
  constructor() {
    this.bin = process.env.LUMETRA_BIN;
    this.sim = process.env.LUMETRA_SIM;
    this.demo = process.env.LUMETRA_DEMO;
    for (const [k, v] of Object.entries({ LUMETRA_BIN: this.bin, LUMETRA_SIM: this.sim, LUMETRA_DEMO: this.demo }))
      if (!v || !existsSync(v)) throw new Error(`${k} must name an existing path (got ${v})`);
    this.root = mkdtempSync(join(tmpdir(), 'lumetra-e2e-'));
    this.work = join(this.root, 'work');
    cpSync(this.demo, this.work, { recursive: true });
    // The demo's equipment addresses are the demo's; these tests use their own.
    this.writeJson('setup/studio-a.json', { ...this.readJson('setup/studio-a.json'), ip: ADDR.console });
    this.writeJson('setup/node-1.json', { ...this.readJson('setup/node-1.json'), ip: ADDR.xnode });
    // A screen the size of the studio's portrait tablet, without a display.
    const screen = join(this.root, 'screen.json');
    writeFileSync(screen, JSON.stringify({ screens: [{ name: 'tablet', x: 0, y: 0, width: 1080, height: 1920, logicalDpiX: 96, logicalDpiY: 96, dpr: 1 }] }));
    this.env = { ...process.env, QT_QPA_PLATFORM: `offscreen:configfile=${screen}` };
  }

  file(rel) {
    return join(this.work, rel);
  }
  readJson(rel) {
    return JSON.parse(readFileSync(this.file(rel), 'utf8').replace(/^\uFEFF/, ''));
  }
  writeJson(rel, v) {
    writeFileSync(this.file(rel), JSON.stringify(v, null, 1));
  }

  async startSimulator() {
    this.simProc = spawn(this.sim, ['--console', ADDR.console, '--xnode', ADDR.xnode, '--xnode', ADDR.spareXnode], { stdio: ['ignore', 'pipe', 'pipe'] });
    await waitForLine(this.simProc, /^ready$/m, 'lumetra-sim');
  }

  /** Starts the program; a restart keeps the port, so the browser's page and storage stay valid. */
  async start(password) {
    if (password !== undefined) this.password = password;
    this.port ??= await freePort(ADDR.http);
    const args = ['--workdir', this.work, '--http-port', String(this.port), '--emulator-address', ADDR.emulator, '--emulator-port', '4010', '--lwrp-port', '93'];
    if (await this.supports('--http-address')) args.push('--http-address', ADDR.http);
    this.proc = spawn(this.bin, args, { stdio: ['ignore', 'pipe', 'pipe'], env: this.env });
    this.log = '';
    this.proc.stdout.on('data', (d) => (this.log += d));
    this.proc.stderr.on('data', (d) => (this.log += d));
    this.base = `http://${ADDR.http}:${this.port}`;
    await waitFor(async () => {
      if (this.proc.exitCode !== null) throw new Error(`lumetra exited: ${this.log.slice(-2000)}`);
      const r = await fetch(`${this.base}/api/status`, { headers: this.authHeader() });
      return r.status === 200 && !(await r.json()).loading;
    }, 'the program to serve its configurator', STARTUP_MS);
  }

  authHeader() {
    return this.password ? { Authorization: 'Basic ' + Buffer.from(`admin:${this.password}`).toString('base64') } : {};
  }

  async api(path, init = {}) {
    return fetch(this.base + path, { ...init, headers: { ...(init.headers || {}), ...this.authHeader() } });
  }

  async supports(option) {
    if (this.help === undefined) {
      this.help = await new Promise((resolve) => {
        const p = spawn(this.bin, ['--help'], { env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
        let out = '';
        p.stdout.on('data', (d) => (out += d));
        p.on('exit', () => resolve(out));
      });
    }
    return this.help.includes(option);
  }

  /** What the tablet shows on `tab` when started on this working folder: its own screenshot. */
  async screenshot(tab, file) {
    const port = await freePort(ADDR.http);
    const args = ['--workdir', this.work, '--screenshot', file, '--tab', String(tab), '--delay-ms', '1500', '--http-port', String(port),
      '--emulator-address', ADDR.shotEmulator, '--emulator-port', '4010', '--lwrp-port', '93'];
    if (await this.supports('--http-address')) args.push('--http-address', ADDR.http);
    await new Promise((resolve, reject) => {
      const p = spawn(this.bin, args, { stdio: ['ignore', 'pipe', 'pipe'], env: this.env });
      let out = '';
      p.stdout.on('data', (d) => (out += d));
      p.stderr.on('data', (d) => (out += d));
      const timer = setTimeout(() => p.kill('SIGKILL'), STARTUP_MS);
      p.on('exit', (code) => {
        clearTimeout(timer);
        code === 0 && existsSync(file) ? resolve() : reject(new Error(`screenshot failed (${code}): ${out.slice(-2000)}`));
      });
    });
  }

  async stopProgram() {
    await stopChild(this.proc);
  }

  async stop() {
    await stopChild(this.proc);
    await stopChild(this.simProc);
    if (!process.env.LUMETRA_E2E_KEEP) rmSync(this.root, { recursive: true, force: true });
  }
}

export async function openBrowser(root) {
  const ctx = await chromium.launchPersistentContext(join(root, 'chromium-profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
    viewport: { width: 1600, height: 1000 },
  });
  const page = ctx.pages()[0] ?? (await ctx.newPage());
  page.on('pageerror', (e) => console.error('page error:', e.message));
  return { ctx, page };
}

/**
 * How far apart two PNGs are (mean absolute difference per channel, 0..255),
 * sliding the smaller one vertically over the larger: the tablet's window
 * has a header and a tab strip around the page the preview draws.
 */
export async function imageDistance(page, bigPng, smallPng) {
  return page.evaluate(
    async ([a, b]) => {
      const load = (b64) =>
        new Promise((res, rej) => {
          const img = new Image();
          img.onload = () => res(img);
          img.onerror = rej;
          img.src = 'data:image/png;base64,' + b64;
        });
      const [big, small] = await Promise.all([load(a), load(b)]);
      const scale = 0.25; // compare coarse pixels: text antialiasing differs
      const pixels = (img) => {
        const c = document.createElement('canvas');
        c.width = Math.round(img.width * scale);
        c.height = Math.round(img.height * scale);
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0, c.width, c.height);
        return { w: c.width, h: c.height, d: g.getImageData(0, 0, c.width, c.height).data };
      };
      const B = pixels(big);
      const S = pixels(small);
      const w = Math.min(B.w, S.w);
      let best = Infinity;
      for (let dy = 0; dy + S.h <= B.h; ++dy) {
        let sum = 0;
        for (let y = 0; y < S.h; ++y)
          for (let x = 0; x < w; ++x) {
            const i = ((y + dy) * B.w + x) * 4;
            const j = (y * S.w + x) * 4;
            sum += Math.abs(B.d[i] - S.d[j]) + Math.abs(B.d[i + 1] - S.d[j + 1]) + Math.abs(B.d[i + 2] - S.d[j + 2]);
          }
        best = Math.min(best, sum / (S.h * w * 3));
      }
      return best;
    },
    [bigPng.toString('base64'), smallPng.toString('base64')],
  );
}
