// The page in a real browser, opened from file://: console, layout and its lines, frames against the desktop program's, timing, keys.
//
// node browser_test.mjs --browser chromium|firefox --page seeker.html --frames frames.json --out DIR --icons DIR
//
// Each case loads the page afresh. While the page runs, a test-only preload
// script logs the time (performance.now, the clock delay() waits on) and the
// rectangle of every putImageData, the time of every key event, and when the
// timer callbacks that end the program's waits start; nothing of it is in the
// page itself. Every timeout here only catches a hang.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { parseArgs } from 'node:util';
import { CHECKER, findBlocks, offPalette, paintChecker, readBlocks } from './blocks.mjs';
import { launch, pageUrl } from './browsers.mjs';
import { decodePng } from './png.mjs';
import { RecordedFrames } from './recorded.mjs';

const { values: args } = parseArgs({
  options: {
    browser: { type: 'string' }, page: { type: 'string' }, frames: { type: 'string' }, out: { type: 'string' },
    icons: { type: 'string' },
  },
});
const recorded = new RecordedFrames(args.frames);
const url = pageUrl(args.page);
const out = path.join(args.out, args.browser);
fs.mkdirSync(out, { recursive: true });

const FRAME_MS = 20;
const HANG_MS = 30000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function instrument() {
  const log = { pushes: [], keys: [] };
  window.seekerTestLog = log;
  // The program resumes from each wait in a timer callback and runs on, with
  // nothing else in between, to its next wait: each push carries the time the
  // run that made it began (null before the first timer).
  let resumed = null;
  const setTimer = window.setTimeout;
  window.setTimeout = function (callback, ...rest) {
    if (typeof callback !== 'function') return setTimer.call(window, callback, ...rest);
    return setTimer.call(window, function (...a) {
      resumed = performance.now();
      return callback.apply(this, a);
    }, ...rest);
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, x, y, w, h) {
    log.pushes.push({ t: performance.now(), rect: [x, y, w, h], resumed });
    return put.apply(this, arguments);
  };
  for (const type of ['keydown', 'keyup']) {
    window.addEventListener(type, (e) => log.keys.push({ t: performance.now(), type, key: e.key }), true);
  }
}

// The canvas as it stands, read through a copy, so the page's own context
// never gets a read-back (Chromium warns about repeated ones on the console).
async function readCanvas(page) {
  const { t, lit, found } = await page.evaluate(() => {
    const screen = document.getElementById('screen');
    if (!screen) return { found: false };
    const copy = document.createElement('canvas');
    copy.width = screen.width;
    copy.height = screen.height;
    const context = copy.getContext('2d', { willReadFrequently: true });
    const t = performance.now();
    context.drawImage(screen, 0, 0);
    const data = context.getImageData(0, 0, copy.width, copy.height).data;
    const lit = [];
    for (let o = 0; o < data.length / 4; ++o) {
      if (data[o * 4] || data[o * 4 + 1] || data[o * 4 + 2]) lit.push(o, data[o * 4], data[o * 4 + 1], data[o * 4 + 2]);
    }
    return { t, lit, found: true };
  });
  assert.ok(found, 'the page has no canvas');
  const rgba = new Uint8Array(recorded.width * recorded.height * 4);
  for (let i = 0; i < lit.length; i += 4) rgba.set([lit[i + 1], lit[i + 2], lit[i + 3], 255], lit[i] * 4);
  return { t, picture: recorded.picture(rgba) };
}

async function screenshotCanvas(page) {
  const png = await page.screenshot({ clip: { x: 0, y: 0, width: recorded.width, height: recorded.height } });
  const image = decodePng(Buffer.from(png));
  assert.equal(`${image.width}x${image.height}`, `${recorded.width}x${recorded.height}`, 'screenshot size');
  return recorded.picture(image.rgba);
}

// The frame index a picture shows, at or after `from`; fails with pictures saved.
function identify(picture, from, what) {
  const k = recorded.find(picture, from);
  if (k < 0) {
    const near = recorded.nearest(picture, from);
    const prefix = path.join(out, what.replace(/\W+/g, '-'));
    recorded.save(picture, near.frame, prefix);
    assert.fail(`${what}: the browser shows no frame of the desktop program at or after frame ${from} ` +
      `(${picture.strange} pixels are no palette colour; nearest is frame ${near.frame}, ${near.diff} pixels differ; ` +
      `pictures in ${prefix}-*.png)`);
  }
  return k;
}

// The bounding box [x, y, w, h] of the pixels that differ between frame a (-1: all black) and frame b.
function changedRect(a, b) {
  const before = new Map();
  const lit = (k) => (k < 0 ? [] : recorded.frames[k]);
  for (let i = 0; i < lit(a).length; i += 2) before.set(lit(a)[i], lit(a)[i + 1]);
  const changed = [];
  for (let i = 0; i < lit(b).length; i += 2) {
    if (before.get(lit(b)[i]) !== lit(b)[i + 1]) changed.push(lit(b)[i]);
    before.delete(lit(b)[i]);
  }
  changed.push(...before.keys());
  if (changed.length === 0) return null;
  const xs = changed.map((o) => o % recorded.width), ys = changed.map((o) => Math.floor(o / recorded.width));
  const x0 = Math.min(...xs), y0 = Math.min(...ys);
  return [x0, y0, Math.max(...xs) - x0 + 1, Math.max(...ys) - y0 + 1];
}

// Where the canvas and the page's lines are, and what the lines say.
async function layoutOf(page) {
  return page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return [r.x, r.y, r.width, r.height];
    };
    // The line boxes a text takes: one top for each line it wraps onto.
    const lines = (e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top))).size;
    };
    const canvas = document.getElementById('screen');
    const status = document.getElementById('status');
    const about = document.getElementById('about');
    return {
      canvas: canvas && box(canvas),
      status: status.textContent, statusLeft: status.getBoundingClientRect().left,
      about: about && { text: about.textContent, box: box(about), lines: lines(about) },
      viewport: [window.innerWidth, window.innerHeight],
    };
  });
}

// The canvas at the top-left, 640x480; under it, in view, the one line that
// names the demo and says that Escape ends it; the status line beside the canvas.
function checkLayout(layout, what) {
  assert.deepEqual(layout.canvas, [0, 0, 640, 480], `${what}: the canvas moved`);
  assert.ok(layout.about, `${what}: the line under the canvas is gone`);
  assert.match(layout.about.text, /^Seeker\b/, `${what}: the line under the canvas names the demo first`);
  assert.match(layout.about.text, /Escape ends it/, `${what}: the line under the canvas says that Escape ends it`);
  assert.equal(layout.about.lines, 1, `${what}: the line under the canvas is one line`);
  const [x, y, , h] = layout.about.box;
  assert.ok(x === 0 && y >= 480, `${what}: the line is under the canvas, at ${layout.about.box}`);
  assert.ok(y + h <= layout.viewport[1], `${what}: the line under the canvas is out of view at ${layout.about.box}`);
  assert.ok(layout.statusLeft >= 640, `${what}: the status line is beside the canvas`);
}

async function pageLog(page) {
  return page.evaluate(() => window.seekerTestLog);
}

// Loads the page with the log, collecting the console, errors and requests;
// `ratio` is the device pixel ratio the browser emulates (left as launched if not given), in a browser window
// `width` CSS pixels wide.
async function openPage(browser, preload = instrument, ratio = undefined, width = 1024) {
  const page = await browser.newPage();
  if (ratio !== undefined) await page.setViewport({ width, height: 600, deviceScaleFactor: ratio });
  const seen = { console: [], errors: [], requests: [] };
  page.on('console', (m) => seen.console.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => seen.errors.push(String(e.message || e)));
  page.on('request', (r) => seen.requests.push(r.url()));
  await page.evaluateOnNewDocument(preload);
  await page.goto(url, { waitUntil: 'load', timeout: HANG_MS });
  return { page, seen };
}

// Until frame 0 is on the canvas (before it the canvas is the black of initgraph).
async function waitForFirstFrame(page) {
  await page.waitForFunction(() => window.seekerTestLog.pushes.length >= 2, { timeout: HANG_MS })
    .catch(() => assert.fail('the program never showed a frame'));
}

async function waitForEnd(page, what) {
  await page.waitForFunction(() => document.getElementById('status').textContent !== '', { timeout: HANG_MS })
    .catch(() => assert.fail(`${what}: the page never said that the program ended`));
  return page.evaluate(() => document.getElementById('status').textContent);
}

// After the end: no frame is pushed after the Escape key-down, the canvas
// stays, shows a recorded frame, and a screenshot shows that same frame.
async function checkEnded(page, from, what) {
  const line = await waitForEnd(page, what);
  assert.match(line, /program has ended/, `${what}: the line beside the canvas`);
  checkLayout(await layoutOf(page), `${what}: after the end`);
  const log = await pageLog(page);
  const escape = log.keys.find((k) => k.type === 'keydown' && k.key === 'Escape');
  const late = log.pushes.filter((p) => p.t > escape.t);
  assert.equal(late.length, 0, `${what}: frames pushed after Escape went down (it ends at the next poll)`);
  const first = await readCanvas(page);
  const k = identify(first.picture, from, `${what}: last frame`);
  await sleep(500);
  const later = await readCanvas(page);
  assert.equal(later.picture.key, first.picture.key, `${what}: the last frame changed after the end`);
  assert.equal((await pageLog(page)).pushes.length, log.pushes.length, `${what}: frames pushed after the end`);
  assert.equal(identify(await screenshotCanvas(page), from, `${what}: screenshot after the end`) <= k, true);
  assert.equal((await screenshotCanvas(page)).key, first.picture.key, `${what}: the screenshot shows the last frame`);
  return k;
}

describe(`seeker.html in ${args.browser}`, () => {
  let session;
  before(async () => {
    session = await launch(args.browser);
  });
  after(async () => {
    await session?.close();
  });

  it('runs: layout, frames equal to the desktop program\'s, paced by 20 ms, other keys ignored, Escape ends it', async () => {
    const { page, seen } = await openPage(session.browser);

    // Layout: 640x480 at the top-left, 1:1, never smoothed, black, focused; the status line beside it, empty;
    // the line under it that says what it is.
    const layout = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const r = canvas.getBoundingClientRect();
      const style = getComputedStyle(canvas);
      return {
        size: `${canvas.width}x${canvas.height}`, rect: [r.x, r.y, r.width, r.height],
        rendering: style.imageRendering, background: style.backgroundColor,
        focused: document.activeElement === canvas,
        status: document.getElementById('status').textContent,
        statusLeft: document.getElementById('status').getBoundingClientRect().left,
      };
    });
    assert.equal(layout.size, '640x480');
    assert.deepEqual(layout.rect, [0, 0, 640, 480]);
    assert.equal(layout.rendering, 'pixelated');
    assert.equal(layout.background, 'rgb(0, 0, 0)');
    assert.ok(layout.focused, 'the canvas has the focus after load');
    assert.equal(layout.status, '');
    assert.ok(layout.statusLeft >= 640, 'the status line is beside the canvas');
    checkLayout(await layoutOf(page), 'after load');

    // Frames advance, each sample equal to a recorded frame, in order.
    await waitForFirstFrame(page);
    const samples = [];
    let from = 0;
    for (let i = 0; i < 12; ++i) {
      const { t, picture } = await readCanvas(page);
      from = identify(picture, from, `sample ${i}`);
      samples.push({ t, k: from });
      await sleep(150);
    }
    const shotFrame = identify(await screenshotCanvas(page), from, 'screenshot while running');
    assert.ok(shotFrame >= from);

    // A click on the canvas gives the focus back; keys other than Escape change nothing.
    await page.evaluate(() => document.activeElement.blur());
    await page.click('#screen');
    assert.ok(await page.evaluate(() => document.activeElement === document.getElementById('screen')),
      'a click on the canvas gives it the focus');
    for (const key of ['a', 'q', 'Enter', '1', 'ArrowUp', 'ArrowLeft', 'Shift', 'Control', 'Alt', 'Backspace', 'F1']) {
      await page.keyboard.press(key);
      await sleep(50);
    }
    await page.keyboard.down('Shift');  // Escape's neighbours held down
    await page.keyboard.down('Control');
    await sleep(200);
    await page.keyboard.up('Control');
    await page.keyboard.up('Shift');
    for (let i = 0; i < 4; ++i) {
      const { t, picture } = await readCanvas(page);
      from = identify(picture, from, `sample after other keys ${i}`);
      samples.push({ t, k: from });
      await sleep(150);
    }
    assert.equal(await page.evaluate(() => document.getElementById('status').textContent), '',
      'keys other than Escape ended the program');

    // Pacing: frames advanced, and every push came at least 20 ms (on the
    // page's clock) after the previous frame's. Every recorded frame differs
    // from the one before, so push i shows frame i - 1 (push 0 is the black
    // of initgraph), and it covers exactly the rectangle that changed.
    const log = await pageLog(page);
    const unique = samples.filter((s) => s.k < recorded.uniqueUntil);
    assert.ok(unique.length >= 2 && unique.at(-1).k - unique[0].k >= 20,
      `frames advance: samples showed frames ${samples.map((s) => s.k).join(' ')}`);
    assert.deepEqual(log.pushes[0].rect, [0, 0, 640, 480], 'the first push is the whole canvas');
    const pushes = log.pushes.slice(1, recorded.uniqueUntil);
    assert.ok(pushes.length >= 50, `only ${pushes.length} frames were pushed`);
    pushes.forEach((p, i) => {
      assert.deepEqual(p.rect, changedRect(i - 1, i), `push of frame ${i}: not the rectangle that changed`);
    });
    // Frame k's wait starts (on the page's clock) after frame k - 1's push and
    // lasts 20 ms, and frame k + 1's push comes after it: so the frames pushed
    // strictly between two pushes took at least 20 ms each.
    const span = pushes.at(-1).t - pushes[0].t;
    const frames = pushes.length - 2;
    assert.ok(span >= frames * FRAME_MS, `${frames} frames took ${span.toFixed(1)} ms, less than ${frames} x 20 ms`);
    // Each wait on its own: the wait that follows push j starts after the run
    // that made push j began and ends before push j + 1, so those two are at
    // least 20 ms apart on the page's clock, whatever the test's own reads
    // added to the other frames.
    for (let j = 1; j + 1 < log.pushes.length; ++j) {
      const { resumed } = log.pushes[j];
      if (resumed === null) continue;
      const wait = log.pushes[j + 1].t - resumed;
      assert.ok(wait >= FRAME_MS, `push ${j + 1} came ${wait.toFixed(2)} ms after the run that made push ${j} ` +
        'began: the wait between them was shorter than 20 ms');
    }
    for (const s of unique) {
      // A sample showing frame k came after push k + 1 ... and before push k + 2.
      const next = log.pushes[s.k + 2];
      assert.ok(!next || next.t >= s.t - 1, `sample at ${s.t} shows frame ${s.k}, but frame ${s.k + 1} was pushed before it`);
    }

    // A real Escape key press, down and up within one wait: it ends the program.
    await page.keyboard.press('Escape');
    await checkEnded(page, from, 'Escape pressed');

    // Nothing on the console at all, no page error, no request but the page
    // itself and the data: URL of the module embedded in it.
    assert.deepEqual(seen.console, [], 'console messages');
    assert.deepEqual(seen.errors, [], 'page errors');
    const requests = seen.requests.filter((r) => r !== url && !r.startsWith('data:'));
    assert.deepEqual(requests, [], 'requests beyond the page');
    await page.close();
  });

  it('ends when Escape is held down across a poll', async () => {
    const { page, seen } = await openPage(session.browser);
    await waitForFirstFrame(page);
    const { picture } = await readCanvas(page);
    const from = identify(picture, 0, 'before Escape held');
    await page.keyboard.down('Escape');
    await checkEnded(page, from, 'Escape held');
    await page.keyboard.up('Escape');
    assert.deepEqual(seen.console, [], 'console messages');
    assert.deepEqual(seen.errors, [], 'page errors');
    await page.close();
  });

  // At a device pixel ratio, as on a high-density display or with the page zoomed: the canvas stays 640x480 CSS
  // pixels, so it covers 640r x 480r device pixels from the top-left one, and shows each canvas pixel as a block
  // of whole device pixels in one colour, every block edge within half a device pixel of where the exact scale
  // puts it (at 2 all blocks 2x2, at 1.5 of 1 and 2 along each axis), with no blended colour anywhere; read by
  // blocks, the screenshots are the desktop program's frames. The blocks are found from a checkerboard the test
  // paints on the canvas once the program has ended (see blocks.mjs). So it stays in a browser window narrower than
  // the page: at 660 CSS pixels, where the canvas and its status line need 672 while it runs and more once the line
  // says it has ended, and at 500, narrower than the canvas itself, the page scrolls and the canvas is neither
  // squeezed beside the line nor cut to the window's width (the screenshots reach past the window's right edge).
  const windows = [
    { ratio: 2, width: 1024 }, { ratio: 1.5, width: 1024 }, { ratio: 1, width: 1024 },
    { ratio: 1.5, width: 660 }, { ratio: 1, width: 500 },
  ];
  for (const { ratio, width } of windows) {
    const where = width < 1024 ? ` in a window narrower than the page (${width} CSS pixels)` : '';
    it(`is crisp at device pixel ratio ${ratio}${where}: each canvas pixel one block of whole device pixels, the frames exact`, async () => {
      const what = `at device pixel ratio ${ratio}${where}`;
      const { page, seen } = await openPage(session.browser, instrument, ratio, width);
      assert.equal(await page.evaluate(() => window.devicePixelRatio), ratio, `${what}: the page's devicePixelRatio`);
      assert.equal(await page.evaluate(() => window.innerWidth), width, `${what}: the browser window's width`);
      const device = [recorded.width * ratio, recorded.height * ratio];
      const shoot = async (name) => {
        const png = Buffer.from(await page.screenshot({ clip: { x: 0, y: 0, width: recorded.width, height: recorded.height } }));
        const shot = decodePng(png);
        assert.equal(`${shot.width}x${shot.height}`, device.join('x'), `${what}: the screenshot of the canvas's CSS pixels`);
        return { ...shot, png, name };
      };
      // Fails with the screenshot saved beside the other outputs.
      const fail = (shot, message) => {
        const file = path.join(out, `ratio${ratio}-width${width}-${shot.name}.png`);
        fs.writeFileSync(file, shot.png);
        assert.fail(`${what}, ${shot.name}: ${message} (screenshot in ${file})`);
      };

      await waitForFirstFrame(page);
      const running = await shoot('running');
      await page.keyboard.press('Escape');
      assert.match(await waitForEnd(page, what), /program has ended/, `${what}: the line beside the canvas`);
      const ended = await shoot('ended');
      await page.evaluate(paintChecker, CHECKER);
      const checker = await shoot('checkerboard');

      const blocks = findBlocks(checker, ratio, recorded.width, recorded.height);
      if (blocks.fault) fail(checker, blocks.fault);
      let from = 0;
      for (const shot of [running, ended]) {
        const off = offPalette(shot, recorded.palette);
        if (off.count) {
          fail(shot, `${off.count} device pixels are no palette colour (blended), the first at ` +
            `(${off.first[0]}, ${off.first[1]}): ${off.first[2]}`);
        }
        const read = readBlocks(shot, blocks);
        if (read.fault) fail(shot, read.fault);
        from = identify(recorded.picture(read.rgba), from, `${what}, ${shot.name}, read by blocks`);
      }
      checkLayout(await layoutOf(page), what);
      assert.deepEqual(seen.console, [], 'console messages');
      assert.deepEqual(seen.errors, [], 'page errors');
      await page.close();
    });
  }

  it('carries its icon inline: each icon link holds the committed PNG of its size', async () => {
    const { page, seen } = await openPage(session.browser);
    const links = await page.evaluate(() => Array.from(document.querySelectorAll('link[rel~="icon"]'),
      (link) => ({ sizes: link.getAttribute('sizes'), href: link.href })));
    assert.deepEqual(links.map((l) => l.sizes), ['16x16', '32x32'], 'the icon links');
    for (const { sizes, href } of links) {
      const prefix = 'data:image/png;base64,';
      assert.ok(href.startsWith(prefix), `the ${sizes} icon is not an inline PNG: ${href.slice(0, 40)}`);
      const committed = fs.readFileSync(path.join(args.icons, 'hicolor', sizes, 'apps', 'seeker.png'));
      assert.ok(Buffer.from(href.slice(prefix.length), 'base64').equals(committed),
        `the ${sizes} icon is not packaging/icons' PNG`);
    }
    await sleep(500);  // time for the browser to load the icon, had it fetched it
    assert.deepEqual(seen.requests.filter((r) => r !== url && !r.startsWith('data:')), [], 'requests beyond the page');
    await page.close();
  });

  // Where the browser cannot run the program: one line instead of the canvas.
  const failures = [
    { name: 'no WebAssembly', preload: () => { delete window.WebAssembly; }, line: /no WebAssembly/ },
    { name: 'no 2D canvas', preload: () => { HTMLCanvasElement.prototype.getContext = () => null; }, line: /no 2D canvas/ },
  ];
  for (const failure of failures) {
    it(`shows one line instead of the canvas when the browser has ${failure.name}`, async () => {
      const { page, seen } = await openPage(session.browser, failure.preload);
      await sleep(300);
      const shown = await page.evaluate(() => ({
        canvas: document.querySelectorAll('canvas').length,
        text: document.body.innerText.trim(),
      }));
      assert.equal(shown.canvas, 0, 'the canvas is gone');
      assert.match(shown.text, failure.line);
      assert.equal(shown.text.split('\n').length, 1, `one line: ${JSON.stringify(shown.text)}`);
      assert.deepEqual(seen.errors, [], 'page errors: the program must not even start');
      await page.close();
    });
  }
});
