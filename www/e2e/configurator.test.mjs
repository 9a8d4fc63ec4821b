// The configurator in Chromium against the running program and the studio
// simulator: what a studio engineer does with it, end to end.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { ADDR, CHROMIUM, imageDistance, openBrowser, Studio, waitFor } from './harness.mjs';

const PAGE = 'e2e-page.json';
// Set to a folder (docs/) to keep pictures of the editor for the documentation.
const SHOTS = process.env.LUMETRA_DOC_SHOTS;
const skip = !existsSync(CHROMIUM) && `Chromium is not installed at ${CHROMIUM} (scripts/install-deps.sh installs it)`;

describe('configurator against the running program', { skip }, () => {
  let studio;
  let page;
  let ctx;

  const notice = () => page.getByTestId('notice').first();
  const docShot = async (name) => SHOTS && page.screenshot({ path: join(SHOTS, `screenshot-configurator-${name}.png`) });
  const widgets = () => page.locator('[data-testid=canvas] .widget');
  const savedLayout = () => studio.readJson(`layouts/${PAGE}`);
  const openLayouts = async () => {
    await page.goto(`${studio.base}/#/layouts`);
    await page.getByTestId('palette').waitFor();
  };
  const dropFromPalette = async (type, x, y) => {
    const before = await widgets().count();
    await page.locator(`.palette-item[data-type=${type}]`).dragTo(page.getByTestId('canvas'), { targetPosition: { x, y } });
    await waitFor(async () => (await widgets().count()) === before + 1, `a ${type} on the canvas`, 5000);
  };

  before(async () => {
    studio = new Studio();
    // A small body limit so that a too-large save can be shown.
    writeFileSync(studio.file('web.json'), JSON.stringify({ maxBodyBytes: 262144 }));
    await studio.startSimulator();
    await studio.start();
    ({ ctx, page } = await openBrowser(studio.root));
  });

  after(async () => {
    await ctx?.close();
    if (studio && process.env.LUMETRA_E2E_LOG) console.log(studio.log);
    await studio?.stop();
  });

  it('builds a page from the palette, binds its fader, and the tablet shows it on tab 1 of preset 1', async () => {
    await openLayouts();
    await page.getByTestId('new-layout').click();
    await page.getByLabel('Layout name').fill('e2e-page');
    await page.getByRole('button', { name: 'Create' }).click();
    await page.getByTestId('canvas').waitFor();

    await dropFromPalette('virtualfader', 60, 150);
    await dropFromPalette('keyButton', 200, 60);
    await dropFromPalette('vumeter', 300, 150);
    assert.deepEqual(await widgets().evaluateAll((ws) => ws.map((w) => w.dataset.type).sort()), ['keyButton', 'virtualfader', 'vumeter']);

    // Undo takes the meter back off the page, redo puts it back.
    await page.getByTestId('canvas').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+z');
    await waitFor(async () => (await widgets().count()) === 2, 'undo');
    await page.keyboard.press('Control+Shift+z');
    await waitFor(async () => (await widgets().count()) === 3, 'redo');
    await page.getByTestId('undo').click();
    await waitFor(async () => (await widgets().count()) === 2, 'undo from the toolbar');
    await page.getByTestId('redo').click();
    await waitFor(async () => (await widgets().count()) === 3, 'redo from the toolbar');

    // Bind the fader to a channel of the simulated console, from the lists the tablet offers.
    await page.locator('.widget[data-type=virtualfader]').click();
    const device = page.locator('select[aria-label=Device]');
    await waitFor(async () => (await device.locator('option[value="studio-a"]').count()) === 1, 'the console in the device list', 30_000);
    await device.selectOption('studio-a');
    const item = page.locator('select[aria-label=Item]');
    await waitFor(async () => (await item.locator('option').count()) > 1, "the console's fader channels", 30_000);
    const channel = await item.locator('option').nth(1).getAttribute('value');
    await item.selectOption(channel);

    await page.getByTestId('save').click();
    await waitFor(async () => /Saved/.test(await notice().textContent()), 'the save');
    const saved = savedLayout();
    const fader = saved.content.find((w) => w.type === 'virtualfader');
    assert.equal(fader.hardware.hardware.uid, 'studio-a');
    assert.equal(fader.hardware.item.uid, Number(channel));
    assert.equal(saved.content.length, 3);
    await page.getByTestId('preview-image').waitFor({ timeout: 30_000 });
    if (SHOTS) {
      await page.locator('[data-testid=layout-list] button', { hasText: 'studio.json' }).click();
      await page.locator('.widget[data-type=virtualfader]').first().click();
      await page.getByTestId('preview-image').waitFor();
      await page.waitForTimeout(1500); // let the preview of this page arrive
      await docShot('layout');
      await page.locator('[data-testid=layout-list] button', { hasText: PAGE }).click();
    }

    // Tab 1 of the first preset shows the new page.
    await page.goto(`${studio.base}/#/presets`);
    await page.getByLabel('Tab 1 layout').selectOption(PAGE);
    await page.getByLabel('Tab 1 shown').check();
    await docShot('presets');
    await page.getByTestId('save-presets').click();
    await waitFor(async () => /Saved/.test(await notice().textContent()), 'the presets save');
    const app = studio.readJson('setup/application.json');
    assert.equal(app.presets[0].tabs.tab0.layout, PAGE);
    assert.equal(app.presets[0].tabs.tab0.active, true);
    await waitFor(async () => !(await (await studio.api('/api/status')).json()).loading, 'the reload');

    // What the tablet draws on that tab is what the preview showed.
    const shotFile = join(studio.root, 'tab1.png');
    await studio.screenshot(1, shotFile);
    const shot = readFileSync(shotFile);
    const preview = Buffer.from(await (await studio.api(`/api/preview?layout=${PAGE}`)).arrayBuffer());
    const other = Buffer.from(await (await studio.api('/api/preview?layout=keys.json')).arrayBuffer());
    const same = await imageDistance(page, shot, preview);
    const different = await imageDistance(page, shot, other);
    console.log(`tab 1 against its preview: ${same.toFixed(2)}; against another page's: ${different.toFixed(2)} (mean difference per channel)`);
    assert.ok(same < different, `the tab looks like its own preview (${same.toFixed(1)}) more than another page's (${different.toFixed(1)})`);
    assert.ok(same < 20, `tab and preview differ by ${same.toFixed(1)} per channel`);
  });

  it('brings back an earlier version of a layout', async () => {
    await openLayouts();
    await page.locator('[data-testid=layout-list] button', { hasText: PAGE }).click();
    await page.locator('.widget[data-type=keyButton]').waitFor();
    for (const caption of ['FIRST', 'SECOND']) {
      await page.locator('.widget[data-type=keyButton]').click();
      await page.locator('input[aria-label=Caption]').fill(caption);
      await page.getByTestId('save').click();
      await waitFor(async () => savedLayout().content.some((w) => w.text === caption), `the save of ${caption}`);
    }
    await page.getByTestId('versions-toggle').click();
    await page.getByTestId('versions').getByRole('button', { name: 'Restore' }).first().click();
    await waitFor(async () => /version of/.test(await notice().textContent()), 'the restored version');
    await page.getByTestId('save').click();
    await waitFor(async () => savedLayout().content.some((w) => w.text === 'FIRST'), 'FIRST saved again');
  });

  it('adds a device through its setup form and it connects to the simulator', async () => {
    await page.goto(`${studio.base}/#/hardware`);
    await page.getByTestId('add-device').click();
    await page.getByLabel('Kind').selectOption('AXIA.XNODE');
    const uid = page.getByLabel('Uid');
    await uid.fill('inventory');
    await page.getByText("one of the tablet's own files").waitFor();
    await uid.fill('rack-2');
    await page.getByRole('button', { name: 'Continue' }).click();
    const form = page.getByTestId('setup-form');
    await form.locator('[data-param=name] input').fill('Rack 2');
    await form.locator('[data-param=ip] input').fill(ADDR.spareXnode);
    await page.getByTestId('save-device').click();
    await waitFor(async () => /added/.test(await notice().textContent()), 'the device added');
    assert.equal(studio.readJson('setup/rack-2.json').ip, ADDR.spareXnode);
    assert.ok(studio.readJson('setup/inventory.json').hardware.some((h) => h.uid === 'rack-2' && h.kind === 'AXIA.XNODE'));
    await waitFor(async () => (await page.getByTestId('state-rack-2').textContent()) === 'Connected', 'rack-2 connected', 45_000, 500);
    await docShot('hardware');
  });

  it('keeps the work and says why when a save fails; a reload of the browser brings unsaved work back', async () => {
    await openLayouts();
    await page.locator('[data-testid=layout-list] button', { hasText: PAGE }).click();
    await page.locator('.widget[data-type=keyButton]').waitFor();
    const before = readFileSync(studio.file(`layouts/${PAGE}`), 'utf8');

    // Too large for the tablet: 413, nothing written, the text still in the editor.
    await dropFromPalette('freetext', 400, 500);
    await page.locator('input[aria-label=Text]').fill('x'.repeat(300_000));
    await page.getByTestId('save').click();
    await waitFor(async () => /too large \(413/.test(await notice().textContent()), 'the 413 explanation');
    assert.equal(readFileSync(studio.file(`layouts/${PAGE}`), 'utf8'), before);
    await page.getByTestId('unsaved').waitFor();
    await page.getByTestId('undo').click(); // the huge text goes again
    await waitFor(async () => (await widgets().count()) === 4, 'the text box back to its short text');

    // The tablet stops: the save fails, the editor keeps everything.
    await studio.stopProgram();
    await page.locator('.widget[data-type=freetext]').click();
    await page.locator('input[aria-label=Text]').fill('kept while the tablet was away');
    await page.getByTestId('save').click();
    await waitFor(async () => /did not answer/.test(await notice().textContent()), 'the no-answer explanation');
    await page.getByTestId('unsaved').waitFor();

    // The tablet is back; the browser is reloaded: the unsaved work is still there and saves.
    await studio.start();
    await page.reload();
    await waitFor(async () => /restored from this browser/.test(await notice().textContent()), 'the restored draft', 15_000);
    assert.equal(await widgets().count(), 4);
    await page.getByTestId('save').click();
    await waitFor(async () => savedLayout().content.some((w) => w.text === 'kept while the tablet was away'), 'the restored work saved');
  });

  const openPage = async (p, name = PAGE) => {
    // Through another page, so the editor mounts again and lists the layouts afresh.
    await p.goto(`${studio.base}/#/system`);
    // Only once the other page is on screen has the editor really gone.
    await p.getByTestId('reload-tablet').waitFor();
    await p.goto(`${studio.base}/#/layouts`);
    await p.getByTestId('palette').waitFor();
    await p.locator('[data-testid=layout-list] button', { hasText: name }).click();
    await p.locator('[data-testid=canvas]').waitFor();
  };
  const setCaption = async (p, caption) => {
    await p.locator('.widget[data-type=keyButton]').click();
    await p.locator('input[aria-label=Caption]').fill(caption);
  };
  const versionTexts = async (rel) => {
    const list = await (await studio.api(`/api/versions?file=${encodeURIComponent(rel)}`)).json();
    const out = [];
    for (const v of list.content) out.push(await (await studio.api(`/api/versions?file=${encodeURIComponent(rel)}&id=${v.id}`)).text());
    return out;
  };

  it('two engineers save the same layout: the second sees both versions, and neither edit is lost', async () => {
    const other = await openBrowser(join(studio.root, 'second-engineer'));
    try {
      await openPage(page);
      await openPage(other.page);
      await setCaption(page, 'FROM A');
      await page.getByTestId('save').click();
      await waitFor(async () => savedLayout().content.some((w) => w.text === 'FROM A'), 'the first save');

      // B opened the layout before A saved: its save is refused and shows both.
      await setCaption(other.page, 'FROM B');
      await other.page.getByTestId('save').click();
      await other.page.getByTestId('conflict').waitFor();
      assert.ok(savedLayout().content.some((w) => w.text === 'FROM A'), 'the refused save changed nothing');
      assert.match(await other.page.getByTestId('conflict-theirs').textContent(), /FROM A/);
      assert.match(await other.page.getByTestId('conflict-mine').textContent(), /FROM B/);
      await other.page.getByTestId('conflict-keep-mine').click();
      await waitFor(async () => savedLayout().content.some((w) => w.text === 'FROM B'), 'B kept');
      // A's edit is the newest earlier version, one click from coming back.
      assert.match((await versionTexts(`layouts/${PAGE}`))[0], /FROM A/);
    } finally {
      await other.ctx.close();
    }
  });

  it('merges two engineers\' edits of different widgets, widget by widget', async () => {
    const other = await openBrowser(join(studio.root, 'third-engineer'));
    try {
      await openPage(page);
      await openPage(other.page);
      await setCaption(page, 'MERGE A');
      await page.getByTestId('save').click();
      await waitFor(async () => savedLayout().content.some((w) => w.text === 'MERGE A'), 'the first save');

      await other.page.locator('.widget[data-type=freetext]').click();
      await other.page.locator('input[aria-label=Text]').fill('MERGE B');
      await other.page.getByTestId('save').click();
      await other.page.getByTestId('conflict').waitFor();
      await other.page.getByTestId('conflict-merge').click();
      await waitFor(async () => /Merged: their changes and yours/.test(await other.page.getByTestId('notice').first().textContent()), 'the merge');
      await other.page.getByTestId('save').click();
      await waitFor(
        async () => savedLayout().content.some((w) => w.text === 'MERGE A') && savedLayout().content.some((w) => w.text === 'MERGE B'),
        'both edits saved',
      );
    } finally {
      await other.ctx.close();
    }
  });

  it('keeps a draft in its own browser tab only, and that draft meets a save made elsewhere', async () => {
    await openPage(page);
    await setCaption(page, 'DRAFT OF TAB 1');
    await page.getByTestId('unsaved').waitFor();

    const tab2 = await ctx.newPage();
    try {
      await openPage(tab2);
      await tab2.locator('.widget[data-type=keyButton]').waitFor();
      assert.equal(await tab2.getByTestId('unsaved').count(), 0, "tab 2 does not take tab 1's draft");
      assert.equal(await tab2.getByText(/restored from this browser/).count(), 0);
      assert.doesNotMatch(await tab2.locator('.widget[data-type=keyButton]').textContent(), /DRAFT OF TAB 1/);
      // Tab 2 saves its own change; tab 1's draft is not its to drop.
      await setCaption(tab2, 'SAVED IN TAB 2');
      await tab2.getByTestId('save').click();
      await waitFor(async () => savedLayout().content.some((w) => w.text === 'SAVED IN TAB 2'), "tab 2's save");
    } finally {
      await tab2.close();
    }

    await page.reload();
    await waitFor(async () => /restored from this browser tab/.test(await notice().textContent()), "tab 1's draft back", 15_000);
    assert.match(await notice().textContent(), /saved elsewhere since/);
    await page.getByTestId('save').click();
    await page.getByTestId('conflict').waitFor();
    await page.getByTestId('conflict-keep-mine').click();
    await waitFor(async () => savedLayout().content.some((w) => w.text === 'DRAFT OF TAB 1'), 'the draft saved');
    assert.match((await versionTexts(`layouts/${PAGE}`))[0], /SAVED IN TAB 2/);
  });

  it('brings back a deleted layout, after naming the tab that showed it, and a file a backup overwrote', async () => {
    const gone = { name: 'e2e-gone', content: [{ type: 'freetext', left: 10, top: 10, text: 'GONE BUT KEPT', fontsize: 20 }] };
    assert.equal((await studio.api('/api/layouts', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(gone) })).status, 200);
    const app = studio.readJson('setup/application.json');
    app.presets[1].tabs.tab5 = { active: true, icon: 'icon-mic', layout: 'e2e-gone.json' };
    assert.equal((await studio.api('/api/config', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(app) })).status, 200);

    await openPage(page, 'e2e-gone.json');
    await page.locator('button.danger', { hasText: 'Delete' }).click();
    const dialog = page.getByRole('dialog', { name: /Delete e2e-gone.json/ });
    await waitFor(async () => /News, tab 6/.test(await dialog.getByTestId('delete-usage').textContent()), 'the tab that shows it');
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await waitFor(async () => !existsSync(studio.file('layouts/e2e-gone.json')), 'the layout deleted');

    await page.getByTestId('deleted-toggle').click();
    await page.getByTestId('undelete-e2e-gone.json').click();
    await waitFor(async () => existsSync(studio.file('layouts/e2e-gone.json')), 'the layout back');
    assert.equal(studio.readJson('layouts/e2e-gone.json').content[0].text, 'GONE BUT KEPT');

    // A backup taken now, a save after it, then the backup restored over it.
    const backup = await (await studio.api('/api/backup')).arrayBuffer();
    await openPage(page);
    await setCaption(page, 'SAVED AFTER THE BACKUP');
    await page.getByTestId('save').click();
    await waitFor(async () => savedLayout().content.some((w) => w.text === 'SAVED AFTER THE BACKUP'), 'the save after the backup');
    const form = new FormData();
    form.append('file', new Blob([backup]), 'e2e.lumetra');
    assert.equal((await studio.api('/api/backup', { method: 'POST', body: form })).status, 200);
    assert.ok(!savedLayout().content.some((w) => w.text === 'SAVED AFTER THE BACKUP'), 'the restore replaced it');

    await openPage(page);
    await page.getByTestId('versions-toggle').click();
    await page.getByTestId('versions').getByRole('button', { name: 'Restore' }).first().click();
    await waitFor(async () => /version of/.test(await notice().textContent()), 'the version in the editor');
    await page.getByTestId('save').click();
    await waitFor(async () => savedLayout().content.some((w) => w.text === 'SAVED AFTER THE BACKUP'), 'the overwritten save back');
  });

  it('refuses a port out of range, an empty address and text in a number field, in the form and on the tablet', async () => {
    await page.goto(`${studio.base}/#/hardware`);
    await page.getByTestId('add-device').click();
    await page.getByLabel('Kind').selectOption('VOCO');
    await page.getByLabel('Uid').fill('voice-e2e');
    await page.getByRole('button', { name: 'Continue' }).click();
    const form = page.getByTestId('setup-form');
    assert.equal(await form.locator('[data-param=ip] input').inputValue(), '', 'a new device starts with no address');
    assert.equal(await form.locator('[data-param=password] input').getAttribute('type'), 'password');
    await form.locator('[data-param=port] input').fill('70000');
    await page.getByTestId('save-device').click();
    await form.locator('[data-param=ip] .error-text', { hasText: 'ip is required' }).waitFor();
    await form.locator('[data-param=port] .error-text', { hasText: 'port must be between 1 and 65535' }).waitFor();
    await form.locator('[data-param=port] input').fill('many');
    await form.locator('[data-param=port] .error-text', { hasText: 'port must be a whole number' }).waitFor();
    assert.ok(!existsSync(studio.file('setup/voice-e2e.json')), 'nothing sent');

    // The tablet refuses the same values from any client, naming the field.
    for (const [body, why] of [
      [{ ip: '127.0.0.1', port: 70000 }, /port must be between 1 and 65535/],
      [{ ip: '', port: 3003 }, /ip is required/],
      [{ ip: '127.0.0.1', port: 'many' }, /port must be a whole number/],
    ]) {
      const r = await studio.api('/api/hardware?id=voice-e2e&kind=VOCO', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
      assert.equal(r.status, 400);
      assert.match(await r.text(), why);
    }
    assert.ok(!existsSync(studio.file('setup/voice-e2e.json')));
    // Leaving the page drops the unsaved form, so later reloads are not held up.
    await openLayouts();
  });

  it('asks for the access password, keeps the work through a refused save, and saves once signed in', async () => {
    await studio.stopProgram();
    writeFileSync(studio.file('web.json'), JSON.stringify({ maxBodyBytes: 262144, password: 'studio-pass' }));
    await studio.start('studio-pass');
    await page.reload();
    const dialog = page.getByRole('dialog', { name: /access password/ });
    await dialog.waitFor();
    await dialog.getByLabel('Password').fill('studio-pass');
    await dialog.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('.widget[data-type=keyButton]').waitFor();

    await page.locator('.widget[data-type=keyButton]').click();
    await page.locator('input[aria-label=Caption]').fill('AFTER SIGN-OUT');
    await page.goto(`${studio.base}/#/system`);
    await page.getByRole('button', { name: /Forget the password/ }).click();
    await openLayouts();
    await dialog.waitFor(); // listing the layouts already needs it
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await waitFor(async () => (await page.getByTestId('unsaved').count()) === 1, 'the unsaved caption back from the draft');
    await page.getByTestId('save').click();
    await waitFor(async () => /access password \(401\)/.test(await notice().textContent()), 'the 401 explanation');
    assert.ok(!savedLayout().content.some((w) => w.text === 'AFTER SIGN-OUT'));
    await dialog.getByLabel('Password').fill('studio-pass');
    await dialog.getByRole('button', { name: 'Sign in' }).click();
    await waitFor(async () => (await page.getByTestId('unsaved').count()) === 1, 'the work still unsaved after signing in');
    await page.getByTestId('save').click();
    await waitFor(async () => savedLayout().content.some((w) => w.text === 'AFTER SIGN-OUT'), 'the save once signed in');
  });
});
