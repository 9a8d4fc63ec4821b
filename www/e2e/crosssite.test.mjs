// A page of another site, opened in the studio's own browser, tries what
// such a page can: a hidden reboot behind a refused request, a form post, a
// burst of preview pictures and a frame of the configurator. None of it may
// reach the tablet.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { ADDR, CHROMIUM, freePort, openBrowser, Studio, waitFor } from './harness.mjs';

const skip = !existsSync(CHROMIUM) && `Chromium is not installed at ${CHROMIUM} (scripts/install-deps.sh installs it)`;
const ATTACKER = '127.0.118.77';

function attackerPage(base, host) {
  const smuggled = `POST /api/reboot HTTP/1.1\\r\\nHost: ${host}\\r\\nContent-Length: 0\\r\\n\\r\\n`;
  return `<!DOCTYPE html><html><body>
<h1>Free jingles</h1>
<iframe name="sink" style="width:10px;height:10px"></iframe>
<iframe id="conf" src="${base}/" style="width:400px;height:300px"></iframe>
<form id="f" method="POST" action="${base}/api/layouts" enctype="text/plain" target="sink">
  <input name='{"name":"planted","x":"' value='"}'>
</form>
<div id="imgs"></div>
<script>
  const base = ${JSON.stringify(base)};
  // A body the browser sends as is: a second request hidden in it.
  fetch(base + '/api/config', { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' },
    body: "${smuggled}" }).catch(() => {});
  fetch(base + '/api/reboot', { method: 'POST', mode: 'no-cors' }).catch(() => {});
  let loaded = 0, failed = 0;
  for (let i = 0; i < 16; i++) {
    const img = new Image();
    img.onload = () => { loaded++; };
    img.onerror = () => { failed++; };
    img.src = base + '/api/preview?layout=studio.json&n=' + i;
    document.getElementById('imgs').appendChild(img);
  }
  window.imageOutcome = () => ({ loaded, failed });
  document.getElementById('f').submit();
</script></body></html>`;
}

describe('a page of another site against the tablet', { skip }, () => {
  let studio;
  let server;
  let ctx;
  let page;
  let attackerUrl;

  before(async () => {
    studio = new Studio();
    // The reboot command leaves a mark instead of restarting the machine.
    writeFileSync(studio.file('web.json'), JSON.stringify({ rebootCommand: ['touch', studio.file('rebooted')] }));
    await studio.start();
    const port = await freePort(ATTACKER);
    const base = studio.base;
    server = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(attackerPage(base, `${ADDR.http}:${studio.port}`));
    });
    await new Promise((resolve) => server.listen(port, ATTACKER, resolve));
    attackerUrl = `http://${ATTACKER}:${port}/`;
    ({ ctx, page } = await openBrowser(studio.root));
  });

  after(async () => {
    await ctx?.close();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
    if (studio && process.env.LUMETRA_E2E_LOG) console.log(studio.log);
    await studio?.stop();
  });

  it('runs nothing, draws nothing and shows no frame of the configurator', async () => {
    const before = await (await studio.api('/api/status')).json();
    const frameAnswers = [];
    page.on('response', (r) => {
      if (r.url() === `${studio.base}/`) frameAnswers.push(r.headers());
    });
    await page.goto(attackerUrl);
    // Every picture has given up, and the form's answer has come back.
    await waitFor(async () => {
      const o = await page.evaluate(() => window.imageOutcome());
      return o.loaded + o.failed === 16;
    }, 'the pictures to load or fail', 20_000);
    await page.waitForLoadState('networkidle');
    const outcome = await page.evaluate(() => window.imageOutcome());
    assert.equal(outcome.loaded, 0, 'no preview reached the page');

    assert.equal(existsSync(studio.file('rebooted')), false, 'the reboot command ran');
    assert.equal(existsSync(studio.file('layouts/planted.json')), false, 'the form post saved a layout');
    const after = await (await studio.api('/api/status')).json();
    assert.equal(after.web.previewsDrawn, before.web.previewsDrawn, 'previews were drawn for another site');

    // The configurator refuses to be shown inside another site's page.
    assert.ok(frameAnswers.length >= 1, 'the frame asked for the configurator');
    for (const h of frameAnswers) {
      assert.equal(h['x-frame-options'], 'DENY');
      assert.match(h['content-security-policy'], /frame-ancestors 'none'/);
    }
    const framed = page.frames().filter((f) => f !== page.mainFrame() && f.url().startsWith(studio.base));
    for (const f of framed) {
      const text = await f.evaluate(() => document.body?.innerText ?? '').catch(() => '');
      assert.equal(text.includes('Layouts'), false, 'the configurator rendered inside the frame');
    }
    // The program still answers its own configurator.
    assert.equal((await studio.api('/api/status')).status, 200);
  });
});
