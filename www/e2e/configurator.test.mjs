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
