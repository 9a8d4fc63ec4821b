// The configurator at the window sizes studio PCs really have, by keyboard
// alone, and through axe-core's accessibility rules: against the running
// program and the studio simulator.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { CHROMIUM, openBrowser, Studio, waitFor } from './harness.mjs';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
// Set to a folder (docs/) to keep pictures of each page at each size.
const SHOTS = process.env.LUMETRA_DOC_SHOTS;
const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 800, height: 600 },
];
const skip = !existsSync(CHROMIUM) && `Chromium is not installed at ${CHROMIUM} (scripts/install-deps.sh installs it)`;

// Everything a user operates, except the widgets on the page itself: those
// overlap one another by design.
const CONTROLS = 'main :is(button, select, input:not([type=file]), textarea, a[href], [tabindex]:not([tabindex="-1"])):not(.canvas *)';

describe('configurator on small screens and by keyboard', { skip }, () => {
  let studio;
  let page;
  let ctx;

  before(async () => {
    studio = new Studio();
    await studio.startSimulator();
    await studio.start();
    ({ ctx, page } = await openBrowser(studio.root));
  });

  after(async () => {
    await ctx?.close();
    if (studio && process.env.LUMETRA_E2E_LOG) console.log(studio.log);
    await studio?.stop();
  });

  /**
   * Why `el` cannot be used where it is, or '' when it can: after scrolling
   * its panels it lies inside the window, and what is under its centre is
   * the control itself, not another panel over it.
   */
  const unreachable = async (locator) => {
    await locator.scrollIntoViewIfNeeded();
    const box = await locator.boundingBox();
    const vp = page.viewportSize();
    if (!box) return 'has no box';
    if (box.x < -0.5 || box.y < -0.5 || box.x + box.width > vp.width + 0.5 || box.y + box.height > vp.height + 0.5)
      return `lies outside the window at ${Math.round(box.x)},${Math.round(box.y)} ${Math.round(box.width)}×${Math.round(box.height)}`;
    return locator.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit) return 'nothing at its centre';
      if (hit === el || el.contains(hit) || (el.labels && [...el.labels].some((l) => l.contains(hit)))) return '';
      return `is under ${hit.tagName.toLowerCase()}.${[...hit.classList].join('.')}`;
    });
  };
  const describeEl = (locator) =>
    locator.evaluate((el) => `${el.tagName.toLowerCase()}${el.dataset.type ? `[${el.dataset.type}]` : ''} "${(el.getAttribute('aria-label') || el.title || el.textContent || el.name || '').trim().slice(0, 40)}"`);

  const assertAllReachable = async (selector, what) => {
    const all = page.locator(selector);
    const n = await all.count();
    assert.ok(n > 0, `no ${what} found`);
    const problems = [];
    for (let i = 0; i < n; ++i) {
      const el = all.nth(i);
      if (!(await el.isVisible())) continue;
      const why = await unreachable(el);
      if (why) problems.push(`${await describeEl(el)} ${why}`);
    }
    assert.deepEqual(problems, [], `${what} that cannot be used`);
  };

  // A panel that hides part of what it holds, without a way to scroll to it.
  const assertNothingClipped = async () => {
    const clipped = await page.evaluate(() =>
      [...document.querySelectorAll('main *')]
        .filter((el) => {
          const s = getComputedStyle(el);
          const r = el.getBoundingClientRect();
          if (r.width === 0 || r.height === 0 || el.closest('.canvas')) return false;
          const hides = (o) => o === 'hidden' || o === 'clip';
          return (hides(s.overflowX) && el.scrollWidth > el.clientWidth + 1) || (hides(s.overflowY) && el.scrollHeight > el.clientHeight + 1);
        })
        // Text cut with an ellipsis on purpose, and glyph cells.
        .filter((el) => getComputedStyle(el).textOverflow !== 'ellipsis')
        .map((el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} shows ${el.clientWidth}×${el.clientHeight} of ${el.scrollWidth}×${el.scrollHeight}`),
    );
    assert.deepEqual(clipped, [], 'panels that cut off their content');
  };

  const axe = async (what) => {
    // The configurator's Content-Security-Policy refuses inline scripts (and
    // should): axe goes in through the debugging protocol instead of a tag.
    await page.evaluate(AXE);
    const result = await page.evaluate(async () => {
      // eslint-disable-next-line no-undef
      // The widgets' drawings on the page are the engineer's colours and the
      // tablet's texts, hidden from assistive tools; each widget's own
      // control over its drawing is checked.
      const r = await axe.run({ include: [document], exclude: [['.widget-look']] }, { resultTypes: ['violations'] });
      return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5), help: v.help }));
    });
    const grave = result.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    console.log(`axe on ${what}: ${result.length} violation(s)${result.map((v) => ` ${v.id}(${v.impact}, ${v.nodes.length})`).join(',')}`);
    assert.deepEqual(grave, [], `serious or critical axe violations on ${what}`);
  };

  const shot = async (name) => {
    if (!SHOTS) return;
    const { width, height } = page.viewportSize();
    // Back to the top of every scrolled panel, as a user first sees the page.
    await page.evaluate(() => document.querySelectorAll('*').forEach((el) => el.scrollTop && (el.scrollTop = 0)));
    await page.screenshot({ path: join(SHOTS, `screenshot-configurator-${name}-${width}x${height}.png`) });
  };

  const openLayout = async (file) => {
    await page.goto(`${studio.base}/#/layouts`);
    await page.getByTestId('palette').waitFor();
    await page.locator('[data-testid=layout-list] button', { hasText: file }).click();
    await page.getByTestId('canvas').waitFor();
  };

  for (const vp of VIEWPORTS) {
    const size = `${vp.width}×${vp.height}`;

    it(`layout editor at ${size}: every palette item and tool can be used, the page has room`, async () => {
      await page.setViewportSize(vp);
      await openLayout('studio.json');
      // A selection puts the z-order and delete tools to work.
      await page.locator('[data-testid=canvas] .widget[data-type=virtualfader] .widget-hit').first().focus();
      await page.keyboard.press('Enter');
      await page.locator('.widget.selected').waitFor();
      await page.getByTestId('preview-image').waitFor({ timeout: 30_000 }).catch(() => undefined);
      await assertAllReachable('.palette-item', 'palette items');
      await assertAllReachable('main .toolbar :is(button, select)', 'toolbar controls');
      await assertAllReachable(CONTROLS, 'controls');
      const save = page.getByTestId('save');
      assert.equal(await unreachable(save), '', 'Save');
      // The page has room to be drawn and worked on.
      const area = await page.locator('.canvas-wrap').boundingBox();
      assert.ok(area.width >= 400 && area.height >= 300, `the page gets ${Math.round(area.width)}×${Math.round(area.height)} px`);
      await assertNothingClipped();
      await shot('layout');
      await axe(`the layout editor at ${size}`);
    });

    it(`presets at ${size}: no column cut off, Save and every tab's controls usable`, async () => {
      await page.setViewportSize(vp);
      await page.goto(`${studio.base}/#/presets`);
      await page.getByTestId('tabs').waitFor();
      await assertAllReachable(CONTROLS, 'controls');
      assert.equal(await unreachable(page.getByTestId('save-presets')), '', 'Save');
      await assertNothingClipped();
      await shot('presets');
      await axe(`the presets page at ${size}`);
    });

    it(`hardware at ${size}: the device list and a device's form fit, every field usable`, async () => {
      await page.setViewportSize(vp);
      await page.goto(`${studio.base}/#/hardware`);
      await page.locator('[data-uid=studio-a]').waitFor();
      await page.getByRole('button', { name: 'studio-a', exact: true }).click();
      await page.getByTestId('setup-form').waitFor();
      await waitFor(async () => (await page.getByTestId('state-studio-a').textContent()) !== 'Unknown', 'the device state');
      await assertAllReachable(CONTROLS, 'controls');
      assert.equal(await unreachable(page.getByTestId('save-device')), '', 'Save');
      await assertNothingClipped();
      await shot('hardware');
      await axe(`the hardware page at ${size}`);
    });
  }

  it('the other pages pass axe too', async () => {
    await page.setViewportSize(VIEWPORTS[0]);
    for (const section of ['media', 'texts', 'system']) {
      await page.goto(`${studio.base}/#/${section}`);
      await page.locator('main .panel').first().waitFor();
      await axe(`the ${section} page`);
    }
  });

  it('by keyboard: Tab reaches the palette, Enter adds a widget, arrows move it, Shift+arrows by 8 px', async () => {
    await page.setViewportSize(VIEWPORTS[0]);
    await page.goto(`${studio.base}/#/layouts`);
    await page.getByTestId('new-layout').click();
    await page.getByLabel('Layout name').fill('keys-only');
    await page.keyboard.press('Enter');
    await page.getByTestId('canvas').waitFor();

    // From the top of the page, Tab alone reaches the first palette item.
    await page.evaluate(() => document.activeElement?.blur());
    let reached = false;
    for (let i = 0; i < 60 && !reached; ++i) {
      await page.keyboard.press('Tab');
      reached = await page.evaluate(() => document.activeElement?.classList.contains('palette-item') ?? false);
    }
    assert.ok(reached, 'Tab reaches a palette item');
    const type = await page.evaluate(() => document.activeElement.dataset.type);
    const widgets = page.locator('[data-testid=canvas] .widget');
    // The palette takes keys once the new layout is open for editing.
    await waitFor(
      async () => (await page.evaluate(() => document.activeElement.getAttribute('aria-disabled'))) === 'false',
      'the new layout to be ready for widgets',
    );
    await page.keyboard.press('Enter');
    await waitFor(async () => (await widgets.count()) === 1, 'the widget Enter adds');
    assert.equal(await widgets.first().getAttribute('data-type'), type);

    // The new widget is selected and has the focus; arrows move it.
    const focused = page.locator('[data-testid=canvas] .widget.selected .widget-hit:focus');
    await waitFor(async () => (await focused.count()) === 1, 'the focus on the new widget');
    const pos = async () => {
      const left = await page.locator('.props-col input[aria-label=left]').inputValue();
      const top = await page.locator('.props-col input[aria-label=top]').inputValue();
      return [Number(left), Number(top)];
    };
    const [x0, y0] = await pos();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await pos(), [x0 + 1, y0 + 2]);
    await page.keyboard.press('Shift+ArrowLeft');
    assert.deepEqual(await pos(), [x0 + 1 - 8, y0 + 2]);

    // Space on another palette item adds a second widget.
    await page.locator('.palette-item').nth(3).focus();
    await page.keyboard.press(' ');
    await waitFor(async () => (await widgets.count()) === 2, 'the widget Space adds');

    // Shift+Tab goes from widget to widget on the page; Enter on one selects it.
    await page.keyboard.press('Shift+Tab');
    const other = await page.evaluate(() => document.activeElement?.closest('.widget')?.dataset.index);
    assert.ok(other !== undefined, 'Shift+Tab reaches the other widget');
    await page.keyboard.press('Enter');
    await waitFor(async () => (await page.locator(`.widget.selected[data-index="${other}"]`).count()) === 1, 'Enter selects the widget');
  });

  it('dialogs take the focus, keep it inside and give it back where it was', async () => {
    await page.setViewportSize(VIEWPORTS[1]);
    await page.goto(`${studio.base}/#/layouts`);
    const opener = page.getByTestId('new-layout');
    await opener.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    assert.ok(await dialog.evaluate((d) => d.contains(document.activeElement)), 'the dialog has the focus');
    // However far the focus goes, forwards or back, it stays in the dialog.
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      assert.ok(await dialog.evaluate((d) => d.contains(document.activeElement)), `the focus left the dialog after ${key}`);
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.ok(await opener.evaluate((b) => b === document.activeElement), 'the focus is back on the button that opened the dialog');
  });

  it('names: the new-layout dialog takes what the tablet takes', async () => {
    await page.goto(`${studio.base}/#/layouts`);
    await page.getByTestId('new-layout').click();
    const name = page.getByLabel('Layout name');
    const create = page.getByRole('button', { name: 'Create' });
    const cases = [
      ['Studio Ä – 1', true],
      ['Régie 2 · 早', true],
      ['a/b', false],
      ['a\\b', false],
      ['..hidden', false],
      ['C:studio', false],
      ['ö'.repeat(101), false], // 202 bytes with ".json"
      ['ö'.repeat(97), true],
    ];
    for (const [n, ok] of cases) {
      await name.fill(n);
      assert.equal(await create.isEnabled(), ok, `"${n.slice(0, 20)}" ${ok ? 'accepted' : 'refused'}`);
      if (!ok) assert.ok(await page.getByRole('dialog').locator('.error-text').isVisible(), `"${n.slice(0, 20)}" says why`);
    }
    // Saved under that name, the tablet keeps it.
    await name.fill('Studio Ä – 1');
    await create.click();
    await page.locator('.palette-item').first().dblclick();
    await page.getByTestId('save').click();
    const notice = page.getByTestId('notice').first();
    await waitFor(async () => /Saved|Not saved/.test(await notice.textContent()), 'the save').catch(async (e) => {
      throw new Error(`${e.message}: notice "${await notice.textContent().catch(() => '')}", ${await page.locator('.widget').count()} widgets, save enabled ${await page.getByTestId('save').isEnabled()}`);
    });
    assert.match(await notice.textContent(), /^Saved/);
    assert.equal((await studio.api(`/api/layouts?filename=${encodeURIComponent('Studio Ä – 1.json')}`)).status, 200);
  });

  it('the configurator has an icon', async () => {
    await page.goto(`${studio.base}/#/layouts`);
    const href = await page.locator('link[rel=icon]').getAttribute('href');
    const r = await studio.api(new URL(href, studio.base + '/').pathname);
    assert.equal(r.status, 200);
    assert.match(r.headers.get('content-type'), /^image\//);
  });
});
