// The WebAssembly module and the playground page in headless Chromium, against the native frame
// API: frames byte for byte, the page's address, play's frame rule, errors, a clean console.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { writeFile, readFile } from 'node:fs/promises';
import { promisify } from 'node:util';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { ReadGif, ReadWebm } from './media_files.mjs';
import { StartStaticServer } from './static_server.mjs';
import { FrameDifference, kPreview, kWebDir, LaunchBrowser, MissingBuild, Noise, StartReference,
         TempDir, ToRgb } from './support.mjs';

const missing = MissingBuild();
const launched = missing ? { reason: missing } : await LaunchBrowser();
if (launched.reason) console.log(`SKIPPED: browser tests: ${launched.reason}`);
// The GIF download is compared with the dev build's foldfx-preview (built with the reference).
const noPreview = existsSync(kPreview) ? false : `no foldfx-preview at ${kPreview} (the dev preset builds it)`;
if (!launched.reason && noPreview) console.log(`SKIPPED: GIF download test: ${noPreview}`);

const kSides = ['top', 'right', 'bottom', 'left'];
// Shade sides that give each mode from a fold side: same, opposite, adjacent (both neighbours).
const kShadeFor = [(f) => f, (f) => (f + 2) % 4, (f) => (f + 1) % 4, (f) => (f + 3) % 4];

// Sizes: a single pixel, single rows and columns, odd sizes, tall and wide strips, and rows long
// enough for every vector step of the renderer.
const kSizes = [[1, 1], [2, 1], [1, 2], [7, 5], [33, 17], [3, 97], [131, 3], [161, 100], [641, 123]];

// Rectangles relative to the picture: the whole of it, inside it, across its top-left edges, and
// empty; the renderer clips to the window and the API fills the rest from the new picture.
const kRects = [
  (w, h) => [0, 0, w, h],
  (w, h) => [Math.floor(w / 5), Math.floor(h / 7), Math.floor(w / 2) + 1, Math.floor(h / 2) + 1],
  (w, h) => [-Math.floor(w / 3), -1, w, h + 2],
  (w, h) => [Math.floor(w / 2), 0, 0, h],
];

// Times about the phase change (t = d/2 is composed when asked for, only play skips it) and the
// ends, for durations that make d/2 odd, even and zero.
const kTimes = [(d) => 0, (d) => 1, (d) => Math.floor(d / 2) - 1, (d) => Math.floor(d / 2),
                (d) => Math.floor(d / 2) + 1, (d) => d - 1, (d) => d, (d) => Math.floor(d / 3)];
const kDurations = [800, 997, 3, 1];

function FrameCases() {
  const cases = [];
  let i = 0;
  for (const [width, height] of kSizes) {
    for (const rect of kRects) {
      for (let k = 0; k < 2; ++k, ++i) {
        const fold = i % 4;
        const shade = kShadeFor[Math.floor(i / 4) % 4](fold);
        const duration = kDurations[i % kDurations.length];
        const t = Math.max(0, Math.min(duration, kTimes[(i * 3 + k) % kTimes.length](duration)));
        const params = [kSides[fold], kSides[shade], ...rect(width, height)].join(',');
        cases.push({ width, height, params, duration, t, seed: i + 1 });
      }
    }
  }
  // Every width up to three vectors of pixels, so each row function's tail runs at each length.
  for (let width = 1; width <= 48; ++width, ++i) {
    const fold = i % 4;
    const shade = kShadeFor[i % 3 === 0 ? 0 : (i % 3) + (width & 1)](fold);
    const height = 5 + (width % 7);
    const duration = 600 + width;
    const t = Math.floor((duration * ((width * 37) % 100)) / 100);
    const rect = kRects[width % 3](width, height);
    cases.push({ width, height, params: [kSides[fold], kSides[shade], ...rect].join(','), duration, t, seed: i + 1 });
  }
  // A few parameter strings as hosts write them, read by the plug-in's rules.
  for (const params of ['', 'left', 'bottom,top,5', 'right , left,1,2,30,20', 'diagonal,up,-3,-4,99,99']) {
    cases.push({ width: 31, height: 23, params, duration: 500, t: 130, seed: ++i });
  }
  return cases;
}

describe('WebAssembly module in Chromium', { skip: launched.reason ?? false }, () => {
  let browser;
  let server;
  let reference;
  let temp;
  let page;
  const consoleErrors = [];
  const foreignRequests = [];

  before(async () => {
    browser = launched.browser;
    server = await StartStaticServer(kWebDir);
    reference = StartReference();
    temp = await TempDir();
    page = await OpenPage('');
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    await reference?.Close();
    await temp?.Remove();
  });

  // The page from the test's server, or with a base of file:// straight from the build folder.
  async function OpenPage(query, base = server.address) {
    const opened = await browser.newPage();
    opened.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(`${message.text()} (${query})`);
    });
    opened.on('pageerror', (error) => consoleErrors.push(`${error.message} (${query})`));
    opened.on('request', (request) => {
      if (!request.url().startsWith(base) && !request.url().startsWith('data:')) {
        foreignRequests.push(request.url());
      }
    });
    await opened.goto(`${base}index.html${query}`);
    await opened.waitForFunction(() => document.documentElement.dataset.ready === 'true' ||
                                       document.getElementById('status').textContent !== '');
    assert.equal(await opened.textContent('#status'), '', 'the page reports no problem');
    return opened;
  }

  async function NativeFrame(command) {
    const out = path.join(temp.dir, `native-${Math.random().toString(36).slice(2)}.rgb`);
    const [name, ...rest] = command;
    const params = rest.pop();
    await reference.Run([name, ...rest, out, params].join(' '));
    return readFile(out);
  }

  async function CanvasPixels(on) {
    const base64 = await on.evaluate(() => {
      const canvas = document.getElementById('stage');
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
      return btoa(text);
    });
    return new Uint8Array(Buffer.from(base64, 'base64'));
  }

  test('composeFrame gives the native frame API\'s bytes for every case of the table', async () => {
    const cases = FrameCases();
    for (const c of cases) {
      c.from = Noise(c.width, c.height, c.seed);
      c.to = Noise(c.width, c.height, c.seed + 1000);
      c.fromFile = path.join(temp.dir, `from-${c.seed}.rgb`);
      c.toFile = path.join(temp.dir, `to-${c.seed}.rgb`);
      await writeFile(c.fromFile, ToRgb(c.from));
      await writeFile(c.toFile, ToRgb(c.to));
    }
    const frames = await page.evaluate(async (input) => {
      const { loadFoldfx } = await import('./foldfx.mjs');
      const fx = await loadFoldfx();
      const Decode = (text) => Uint8ClampedArray.from(atob(text), (ch) => ch.charCodeAt(0));
      const Encode = (data) => {
        let text = '';
        for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return btoa(text);
      };
      const out = input.map((c) => {
        const from = new ImageData(Decode(c.from), c.width, c.height);
        const to = new ImageData(Decode(c.to), c.width, c.height);
        const frame = fx.composeFrame({ from, to, params: c.params, duration: c.duration, t: c.t });
        // A transition of its own, composing into a given ImageData, gives the same bytes.
        const transition = fx.transition({ from, to, params: c.params, duration: c.duration });
        const into = transition.compose(c.t, new ImageData(c.width, c.height));
        transition.dispose();
        const same = into.data.every((v, i) => v === frame.data[i]);
        return { image: frame instanceof ImageData, same, data: Encode(frame.data) };
      });
      fx.dispose();
      return out;
    }, cases.map((c) => ({ ...c, from: Buffer.from(c.from).toString('base64'),
                           to: Buffer.from(c.to).toString('base64') })));
    for (const [i, c] of cases.entries()) {
      const expected = await NativeFrame(['frame', c.width, c.height, c.duration, c.t, c.fromFile, c.toFile,
                                          c.params]);
      const what = `${c.width}x${c.height} "${c.params}" d=${c.duration} t=${c.t}`;
      assert.ok(frames[i].image, `${what}: an ImageData`);
      assert.ok(frames[i].same, `${what}: transition.compose(t, into) gives composeFrame's bytes`);
      assert.equal(FrameDifference(new Uint8Array(Buffer.from(frames[i].data, 'base64')), expected, c.width),
                   null, what);
    }
  });

  test('the built-in pictures are the tools\' pictures', async () => {
    const sizes = [[1, 1], [320, 200], [641, 479], [5, 300]];
    const pictures = await page.evaluate(async (list) => {
      const { loadFoldfx } = await import('./foldfx.mjs');
      const fx = await loadFoldfx();
      const out = list.flatMap(([w, h]) => ['A', 'B'].map((which) => {
        const { data } = fx.defaultPicture(which, w, h);
        let text = '';
        for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return btoa(text);
      }));
      fx.dispose();
      return out;
    }, sizes);
    for (const [i, [w, h]] of sizes.entries()) {
      for (const which of [0, 1]) {
        const out = path.join(temp.dir, `picture-${which}-${w}x${h}.rgb`);
        await reference.Run(`picture ${which} ${w} ${h} ${out}`);
        const got = new Uint8Array(Buffer.from(pictures[i * 2 + which], 'base64'));
        assert.equal(FrameDifference(got, await readFile(out), w), null, `picture ${'AB'[which]} ${w}x${h}`);
      }
    }
  });

  test('bad calls throw an Error that says what is wrong', async () => {
    const messages = await page.evaluate(async () => {
      const { loadFoldfx } = await import('./foldfx.mjs');
      const fx = await loadFoldfx();
      const a = fx.defaultPicture('A', 8, 6);
      const b = fx.defaultPicture('B', 8, 6);
      const ok = { from: a, to: b, params: 'top,bottom,0,0,8,6', duration: 100, t: 10 };
      const calls = {
        sizes: () => fx.composeFrame({ ...ok, to: fx.defaultPicture('B', 6, 8) }),
        durationZero: () => fx.composeFrame({ ...ok, duration: 0, t: 0 }),
        durationFraction: () => fx.composeFrame({ ...ok, duration: 12.5 }),
        durationText: () => fx.composeFrame({ ...ok, duration: '100' }),
        durationHuge: () => fx.composeFrame({ ...ok, duration: 2 ** 31 }),
        timeNegative: () => fx.composeFrame({ ...ok, t: -1 }),
        timeAfter: () => fx.composeFrame({ ...ok, t: 101 }),
        timeFraction: () => fx.composeFrame({ ...ok, t: 0.5 }),
        noPicture: () => fx.composeFrame({ ...ok, from: null }),
        shortData: () => fx.composeFrame({ ...ok, from: { width: 8, height: 6, data: new Uint8Array(10) } }),
        badSide: () => fx.composeFrame({ ...ok, params: { ...fx.parseParams(ok.params), fold: 'up' } }),
        badParams: () => fx.composeFrame({ ...ok, params: 42 }),
        playNoCanvas: () => fx.play({}, ok),
        playBadDuration: () => fx.play(document.createElement('canvas'), { ...ok, duration: -5 }),
        transitionSizes: () => fx.transition({ ...ok, to: fx.defaultPicture('B', 1, 1) }),
        transitionTime: () => fx.transition(ok).compose(1000),
        intoSize: () => fx.transition(ok).compose(10, fx.defaultPicture('A', 2, 2)),
        fps: () => fx.frameTimes(100, 0),
        fit: () => fx.fitPicture(a, 10, 10, 'squash'),
        inheritedFit: () => fx.fitPicture(a, 10, 10, 'toString'),
        stringData: () => fx.composeFrame({ ...ok, from: { width: 8, height: 6, data: 'x'.repeat(192) } }),
        textWidth: () => fx.composeFrame({ ...ok, to: { width: '8', height: 6, data: b.data } }),
        arrayInto: () => fx.transition(ok).compose(10, { width: 8, height: 6, data: Array(192).fill(0) }),
        tooManyPixels: () => {
          const huge = new ImageData(16384, 8192);  // 2^27 pixels
          return fx.composeFrame({ ...ok, from: huge, to: huge });
        },
        afterDispose: () => {
          fx.dispose();
          return fx.composeFrame(ok);
        },
      };
      const out = {};
      for (const [name, call] of Object.entries(calls)) {
        try {
          call();
          out[name] = 'no error';
        } catch (error) {
          out[name] = error instanceof Error ? error.message : `not an Error: ${String(error)}`;
        }
      }
      return out;
    });
    const expected = {
      sizes: /from is 8 x 6 but to is 6 x 8/,
      durationZero: /duration must be a whole number .* \(got 0\)/,
      durationFraction: /duration .*\(got 12\.5\)/,
      durationText: /duration .*\(got "100"\)/,
      durationHuge: /duration .*\(got 2147483648\)/,
      timeNegative: /t must be .* \[0, 100\] \(got -1\)/,
      timeAfter: /t must be .*\(got 101\)/,
      timeFraction: /t must be .*\(got 0\.5\)/,
      noPicture: /from must be an ImageData/,
      shortData: /from\.data must hold 192 bytes .*\(got 10 bytes\)/,
      badSide: /params\.fold must be one of top, right, bottom, left \(got "up"\)/,
      badParams: /params must be a parameter string or the object parseParams gives \(got 42\)/,
      playNoCanvas: /play needs a canvas element/,
      playBadDuration: /duration .*\(got -5\)/,
      transitionSizes: /from is 8 x 6 but to is 1 x 1/,
      transitionTime: /t must be .*\(got 1000\)/,
      intoSize: /into is 2 x 2 but the transition is 8 x 6/,
      fps: /fps must be a whole number from 1 to 1000 \(got 0\)/,
      fit: /fit must be one of stretch, contain, cover/,
      inheritedFit: /fit must be one of stretch, contain, cover \(got "toString"\)/,
      stringData: /from\.data must be a Uint8ClampedArray or Uint8Array of 192 bytes .*\(got "x+\.\.\."\)/,
      textWidth: /to has a size of "8" x 6, which the renderer does not take/,
      arrayInto: /into\.data must be a Uint8ClampedArray or Uint8Array .*\(got an array\)/,
      tooManyPixels: /from has a size of 16384 x 8192, which the renderer does not take/,
      afterDispose: /disposed/,
    };
    for (const [name, pattern] of Object.entries(expected)) {
      assert.match(messages[name], /^foldfx: /, name);
      assert.match(messages[name], pattern, name);
    }
  });

  test('play draws each new millisecond but d/2, and ends on the frame at d', async () => {
    // Scripted clocks (rAF timestamps) and the frames each must draw; d = 100, so d/2 = 50.
    const plays = [
      { clock: [5000, 5000, 5001, 5049.5, 5050, 5050.7, 5051, 5099.9, 5100, 5120],
        drawn: [0, 1, 49, 51, 99, 100] },
      { clock: [7.25, 57.25, 57.9, 58.25, 300], drawn: [0, 51, 100] },  // on d/2 for a while
      { clock: [0, 40, 400], drawn: [0, 40, 100] },  // a late frame still ends on d
      { clock: [1000, 1100], drawn: [30, 100], startAt: 30 },  // startAt moves the origin
    ];
    const results = await page.evaluate(async (list) => {
      const { loadFoldfx } = await import('./foldfx.mjs');
      const fx = await loadFoldfx();
      const from = fx.defaultPicture('A', 64, 40);
      const to = fx.defaultPicture('B', 64, 40);
      const input = { from, to, params: 'right,left,3,2,50,30', duration: 100 };
      const realFrame = window.requestAnimationFrame;
      const out = [];
      for (const { clock, startAt } of list) {
        const queue = [];
        window.requestAnimationFrame = (callback) => queue.push(callback);
        const canvas = document.createElement('canvas');
        const drawn = [];
        const handle = fx.play(canvas, { ...input, startAt, onFrame: (t) => drawn.push(t) });
        for (const now of clock) for (const callback of queue.splice(0)) callback(now);
        const result = await handle.finished;
        const shown = canvas.getContext('2d').getImageData(0, 0, 64, 40).data;
        const last = fx.composeFrame({ ...input, t: 100 }).data;
        out.push({ drawn, result, pending: queue.length, lastFrame: shown.every((v, i) => v === last[i]) });
      }
      window.requestAnimationFrame = realFrame;
      // The page's own clock: a short play runs to its end; stop() ends one early.
      const canvas = document.createElement('canvas');
      const real = await fx.play(canvas, { ...input, duration: 120 }).finished;
      const stopping = fx.play(canvas, { ...input, duration: 60000 });
      await new Promise((resolve) => setTimeout(resolve, 50));
      stopping.stop();
      const stopped = await stopping.finished;
      fx.dispose();
      return { out, real, stopped };
    }, plays);
    for (const [i, play] of plays.entries()) {
      const got = results.out[i];
      assert.deepEqual(got.drawn, play.drawn, `clock ${play.clock}`);
      assert.deepEqual(got.result, { t: 100, stopped: false }, `clock ${play.clock}`);
      assert.equal(got.pending, 0, 'no frame is requested after the end');
      assert.ok(got.lastFrame, 'the canvas holds the frame at d');
    }
    assert.deepEqual(results.real, { t: 120, stopped: false });
    assert.equal(results.stopped.stopped, true);
    assert.ok(results.stopped.t >= 0 && results.stopped.t < 60000, `stopped at ${results.stopped.t}`);
  });

  test('play draws what the frame rule\'s table says for every clock', async () => {
    // The table every surface is held to, from the native side; startAt must lie in [0, d], so a
    // clock whose first reading is past the end is left to the native tests.
    const cases = JSON.parse(await reference.Run('clocks')).filter((c) => c.elapsed[0] <= c.d);
    assert.ok(cases.length > 0);
    const drawn = await page.evaluate(async (list) => {
      const { loadFoldfx } = await import('./foldfx.mjs');
      const fx = await loadFoldfx();
      const from = fx.defaultPicture('A', 16, 10);
      const to = fx.defaultPicture('B', 16, 10);
      const realFrame = window.requestAnimationFrame;
      const out = [];
      for (const { d, elapsed } of list) {
        const queue = [];
        window.requestAnimationFrame = (callback) => queue.push(callback);
        const frames = [];
        const input = { from, to, params: 'top,left,1,1,14,8', duration: d };
        // The first reading sets the origin, so the clock starts at startAt = elapsed[0].
        const handle = fx.play(document.createElement('canvas'),
                               { ...input, startAt: elapsed[0], onFrame: (t) => frames.push(t) });
        for (const e of elapsed) for (const callback of queue.splice(0)) callback(5000 + e - elapsed[0]);
        await handle.finished;
        out.push(frames);
      }
      window.requestAnimationFrame = realFrame;
      fx.dispose();
      return out;
    }, cases);
    for (const [i, c] of cases.entries()) assert.deepEqual(drawn[i], c.drawn, c.name);
  });

  test('an address with a paused t shows that frame; keys step and play it', async () => {
    const params = 'left,top,20,10,300,150';
    const query = `?p=${params}&d=600&t=137&size=320x200`;
    const opened = await OpenPage(query);
    const Expect = async (t) => NativeFrame(['builtin', 320, 200, 600, t, params]);
    assert.equal(FrameDifference(await CanvasPixels(opened), await Expect(137), 320), null, 'the frame at 137');
    assert.equal(await opened.inputValue('#scrub'), '137');
    assert.equal(await opened.textContent('#params'), params);

    await opened.focus('#play');
    await opened.keyboard.press('ArrowRight');
    assert.equal(FrameDifference(await CanvasPixels(opened), await Expect(138), 320), null, 'the frame at 138');
    assert.match(opened.url(), /[?&]t=138(&|$)/);

    // Space plays from the paused t, pauses on the last frame drawn, and plays on from there.
    await opened.keyboard.press('Space');
    await opened.waitForFunction(() => !new URL(location.href).searchParams.has('t'));
    await opened.waitForTimeout(120);
    await opened.keyboard.press('Space');
    const paused = Number(new URL(opened.url()).searchParams.get('t'));
    assert.ok(paused >= 138 && paused <= 600, `paused at ${paused}`);
    assert.equal(FrameDifference(await CanvasPixels(opened), await Expect(paused), 320), null, `paused at ${paused}`);
    assert.equal(await opened.inputValue('#scrub'), String(paused));
    await opened.keyboard.press('Space');
    await opened.waitForFunction(() => new URL(location.href).searchParams.get('t') === '600', null,
                                 { timeout: 5000 });
    assert.equal(FrameDifference(await CanvasPixels(opened), await Expect(600), 320), null, 'the frame at d');
    assert.equal(await opened.textContent('#play'), 'Play');
    await opened.close();
  });

  test('the page runs straight from file:// and shows the address\'s frame', async () => {
    const params = 'right,left,-10,40,200,120';
    const opened = await OpenPage(`?p=${params}&d=500&t=333&size=160x100`, `${pathToFileURL(kWebDir).href}/`);
    const expected = await NativeFrame(['builtin', 160, 100, 500, 333, params]);
    assert.equal(FrameDifference(await CanvasPixels(opened), expected, 160), null);
    await opened.close();
  });

  test('a host\'s parameter string in the address is read by the plug-in\'s rules', async () => {
    const opened = await OpenPage('?p=bottom,%20right,-5,7&d=50&t=25&size=40x30');
    assert.equal(await opened.textContent('#params'), 'bottom,top,-5,7,0,0');
    assert.equal(FrameDifference(await CanvasPixels(opened), await NativeFrame(['builtin', 40, 30, 50, 25,
                                                                               'bottom, right,-5,7']), 40), null);
    await opened.close();
  });

  // Noise pictures as PNG files made in the page (lossless and opaque, so the browser decodes
  // exactly these bytes): [{ png: Buffer, url: a data: URL, rgba: base64 of the pixels }].
  async function NoisePngs(on, sizes, seed) {
    const made = await on.evaluate(([list, first]) => list.map(([width, height], k) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const data = new Uint8ClampedArray(width * height * 4);
      let x = first + k;
      for (let i = 0; i < data.length; ++i) {
        x = (x * 1103515245 + 12345) >>> 0;
        data[i] = i % 4 === 3 ? 255 : x >>> 24;
      }
      canvas.getContext('2d').putImageData(new ImageData(data, width, height), 0, 0);
      let rgba = '';
      for (let i = 0; i < data.length; i += 0x8000) rgba += String.fromCharCode(...data.subarray(i, i + 0x8000));
      return { url: canvas.toDataURL('image/png'), rgba: btoa(rgba) };
    }), [sizes, seed]);
    return made.map(({ url, rgba }) => ({ png: Buffer.from(url.split(',')[1], 'base64'), url, rgba }));
  }

  test('picked pictures of two sizes are fitted by the tools\' stretch, contain and cover', async () => {
    const opened = await OpenPage('?p=left,bottom,3,2,40,25&d=100&t=70');
    // Noise pictures as PNGs: the first sets the size, the second (portrait) is fitted to it.
    const pngs = await NoisePngs(opened, [[50, 30], [37, 45]], 12345);
    const files = [];
    for (const [i, png] of pngs.entries()) {
      files.push(path.join(temp.dir, `picked-${i}.rgb`));
      await writeFile(files[i], ToRgb(Buffer.from(png.rgba, 'base64')));
      await opened.setInputFiles(i === 0 ? '#file-from' : '#file-to', {
        name: `noise-${i}.png`, mimeType: 'image/png', buffer: png.png });
    }
    await opened.waitForFunction(() => document.getElementById('source-from').textContent === 'noise-0.png' &&
                                       document.getElementById('source-to').textContent === 'noise-1.png');
    // New pictures fold whole, by the module's default string; the sides stay.
    assert.equal(await opened.textContent('#params'), 'left,bottom,0,0,50,30');
    assert.match(await opened.textContent('#detail-to'), /^37×45, \d+ KB$/, 'the picture\'s own size and bytes');
    for (const [fit, code] of [['cover', 3], ['contain', 2], ['stretch', 1]]) {
      await opened.selectOption('#fit', fit);
      const expected = await NativeFrame(['fitted', 50, 30, 100, 70, code, files[0], 37, 45, files[1],
                                          'left,bottom,0,0,50,30']);
      assert.equal(FrameDifference(await CanvasPixels(opened), expected, 50), null, fit);
    }
    // Two files dropped on the picture replace both, in the order given: now the portrait one
    // sets the size and the other is fitted to it.
    await opened.evaluate(async (urls) => {
      const transfer = new DataTransfer();
      for (const [i, url] of urls.entries()) {
        const blob = await (await fetch(url)).blob();
        transfer.items.add(new File([blob], `dropped-${i}.png`, { type: 'image/png' }));
      }
      document.getElementById('frame').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer }));
    }, [pngs[1].url, pngs[0].url]);
    await opened.waitForFunction(() => document.getElementById('source-from').textContent === 'dropped-0.png');
    const expected = await NativeFrame(['fitted', 37, 45, 100, 70, 1, files[1], 50, 30, files[0],
                                        await opened.textContent('#params')]);
    assert.equal(FrameDifference(await CanvasPixels(opened), expected, 37), null, 'dropped');
    await opened.close();
  });

  test('dragging on the picture sets the rectangle in the controls and the address', async () => {
    const opened = await OpenPage('?p=top,bottom,0,0,64,40&d=100&t=20&size=64x40');
    const box = await opened.locator('#stage').boundingBox();
    const At = (x, y) => [box.x + ((x + 0.5) * box.width) / 64, box.y + ((y + 0.5) * box.height) / 40];
    await opened.mouse.move(...At(40, 30));
    await opened.mouse.down();
    await opened.mouse.move(...At(20, 12), { steps: 4 });
    await opened.mouse.move(...At(10, 5), { steps: 4 });
    await opened.mouse.up();
    assert.equal(await opened.textContent('#params'), 'top,bottom,10,5,31,26');
    assert.match(opened.url(), /[?&]p=top,bottom,10,5,31,26(&|$)/);
    const expected = await NativeFrame(['builtin', 64, 40, 100, 20, 'top,bottom,10,5,31,26']);
    assert.equal(FrameDifference(await CanvasPixels(opened), expected, 64), null);
    await opened.close();
  });

  test('a large picture is shown scaled, with the string for its own size', async () => {
    const opened = await OpenPage('?p=right,left,5,5,10,10&d=100&t=40');
    // A 2400 x 1000 picture is shown at 1920 x 800 (the stage is at most 1920 x 1080): 5 : 4.
    const png = await opened.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 2400;
      canvas.height = 1000;
      const context = canvas.getContext('2d');
      context.fillStyle = context.createLinearGradient(0, 0, 2400, 1000);
      context.fillStyle.addColorStop(0, '#204080');
      context.fillStyle.addColorStop(1, '#f0c020');
      context.fillRect(0, 0, 2400, 1000);
      return canvas.toDataURL('image/png').split(',')[1];
    });
    await opened.setInputFiles('#file-from', { name: 'wide.png', mimeType: 'image/png',
                                               buffer: Buffer.from(png, 'base64') });
    await opened.waitForFunction(() => document.getElementById('source-from').textContent === 'wide.png');
    assert.equal(await opened.textContent('#params'), 'right,left,0,0,1920,800', 'the whole picture');
    assert.equal(await opened.textContent('#shown'),
                 'Shown at 1920×800, scaled from 2400×1000; the string is for this size.');
    assert.match(await opened.textContent('#detail-from'), /^2400×1000, \d+(\.\d)? (KB|MB)$/);
    // Each edge times 5/4, rounded to the nearest pixel, halves up.
    const cases = [
      [[0, 0, 1920, 800], 'right,left,0,0,2400,1000'],
      [[101, 33, 500, 251], 'right,left,126,41,625,314'],   // 126.25, 41.25; 751.25, 355
      [[2, 6, 2, 2], 'right,left,3,8,2,2'],                 // 2.5 and 7.5 round up; 5, 10
      [[-10, -3, 4, 1], 'right,left,-12,-4,5,2'],           // -12.5 up, -3.75 down; -7.5 and -2.5 up
      [[7, 0, 0, 0], 'right,left,9,0,0,0'],                 // 8.75: an empty rectangle stays empty
    ];
    for (const [[left, top, width, height], expected] of cases) {
      for (const [id, value] of [['left', left], ['top', top], ['width', width], ['height', height]]) {
        await opened.fill(`#${id}`, String(value));
      }
      assert.equal(await opened.textContent('#params-real'), expected, `${left},${top},${width},${height}`);
    }
    assert.equal(await opened.textContent('#real-size'), '2400×1000');
    await opened.close();
  });

  test('a file that is no picture is named and changes nothing', async () => {
    const opened = await OpenPage('?p=top,bottom,4,4,20,10&d=100&t=30&size=40x30');
    const files = [
      [{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture') },
       /^notes\.txt is not a picture \(text\/plain\)/],
      [{ name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('\x89PNG but no more') },
       /^broken\.png could not be read as a picture/],
    ];
    for (const [file, message] of files) {
      await opened.setInputFiles('#file-to', file);
      await opened.waitForFunction(() => document.getElementById('status').textContent !== '');
      assert.match(await opened.textContent('#status'), message);
      assert.equal(await opened.textContent('#source-to'), 'built-in B');
      assert.equal(await opened.textContent('#params'), 'top,bottom,4,4,20,10');
      await opened.evaluate(() => { document.getElementById('status').textContent = ''; });
    }
    await opened.close();
  });

  async function Download(on, button) {
    const [download] = await Promise.all([on.waitForEvent('download', { timeout: 60000 }), on.click(button)]);
    return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
  }

  test('the GIF download is foldfx-preview\'s GIF, frame for frame', { skip: noPreview }, async () => {
    // The built-in pictures with a small rectangle (small changed windows), and noise over the
    // whole picture, whose codes fill the coder's table many times a frame.
    const cases = [
      { query: '?p=left,top,20,10,120,70&d=800&t=100&size=160x100', args: ['--size', '160x100'],
        params: 'left,top,20,10,120,70', duration: 800, size: [160, 100], frames: 20 },  // 25 fps but 400 ms, then 800
      { query: '?p=bottom,left&d=300&t=0', noise: [97, 61], params: 'bottom,left,0,0,97,61', duration: 300,
        size: [97, 61], frames: 9 },  // 0 to 280 ms (d / 2 = 150 falls between), then 300
    ];
    for (const c of cases) {
      const opened = await OpenPage(c.query);
      const args = [...(c.args ?? [])];
      if (c.noise) {
        const pngs = (await NoisePngs(opened, [c.noise, c.noise], 777)).map(({ png }) => png);
        for (const [i, slot] of ['from', 'to'].entries()) {
          const file = path.join(temp.dir, `gif-${slot}.png`);
          await writeFile(file, pngs[i]);
          args.push(`--${slot}`, file);
          await opened.setInputFiles(`#file-${slot}`, { name: `${slot}.png`, mimeType: 'image/png', buffer: pngs[i] });
          await opened.waitForFunction((id) => document.getElementById(id).textContent.endsWith('.png'), `source-${slot}`);
        }
      }
      assert.equal(await opened.textContent('#params'), c.params);
      const got = await Download(opened, '#download-gif');
      assert.equal(got.name, `foldfx-${c.params.replaceAll(',', '_')}-${c.duration}ms.gif`);
      const expectedFile = path.join(temp.dir, 'preview.gif');
      await promisify(execFile)(kPreview, [...args, '--params', c.params, '--duration', String(c.duration),
                                           '--fps', '25', '--gif-hold', '1000', '-q', '-o', expectedFile]);
      const gif = ReadGif(got.bytes);
      const expected = ReadGif(await readFile(expectedFile));
      assert.deepEqual([gif.width, gif.height, gif.loops], [...c.size, true], c.query);
      assert.equal(gif.canvases.length, c.frames, c.query);
      assert.deepEqual(gif.delays, expected.delays, c.query);
      for (const [i, canvas] of gif.canvases.entries()) {
        assert.ok(Buffer.from(canvas).equals(Buffer.from(expected.canvases[i])), `${c.query}: frame ${i}`);
      }
      assert.match(await opened.textContent('#download-note'), /^foldfx-.*\.gif: \d+ (bytes|KB)$/);
      await opened.close();
    }
  });

  test('the WebM download holds a VP8 frame for each slot of the video, and decodes', async () => {
    const opened = await OpenPage('?p=bottom,right,0,0,96,64&d=800&t=0&size=96x64');
    if (await opened.isDisabled('#download-webm')) {
      assert.fail('this Chromium has no WebCodecs video encoder');
    }
    const got = await Download(opened, '#download-webm');
    assert.equal(got.name, 'foldfx-bottom_right_0_0_96_64-800ms.webm');
    const webm = ReadWebm(got.bytes);
    assert.deepEqual([webm.docType, webm.codec, webm.width, webm.height], ['webm', 'V_VP8', 96, 64]);
    // 30 fps: slot k at round(k * 1000 / 30) ms while under 800 (k = 0 to 23), then one more.
    const slots = Array.from({ length: 25 }, (_, k) => Math.round((k * 1000) / 30));
    assert.deepEqual(webm.frames.map((f) => f.ms), slots);
    assert.ok(webm.frames[0].key, 'the first frame is a key frame');
    // The browser's own decoder takes every frame.
    const decoded = await opened.evaluate(async (frames) => {
      let count = 0;
      const sizes = new Set();
      const decoder = new VideoDecoder({
        output: (frame) => { ++count; sizes.add(`${frame.displayWidth}x${frame.displayHeight}`); frame.close(); },
        error: () => {},
      });
      decoder.configure({ codec: 'vp8' });
      for (const f of frames) {
        const data = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
        decoder.decode(new EncodedVideoChunk({ type: f.key ? 'key' : 'delta', timestamp: f.ms * 1000, data }));
      }
      await decoder.flush();
      return { count, sizes: [...sizes] };
    }, webm.frames.map((f) => ({ ms: f.ms, key: f.key, data: Buffer.from(f.data).toString('base64') })));
    assert.deepEqual(decoded, { count: 25, sizes: ['96x64'] });
    assert.match(await opened.textContent('#download-note'), /\.webm: 25 frames, /);
    await opened.close();
  });

  test('the gallery shows the sixteen sides and picks one in a click', async () => {
    const opened = await OpenPage('?p=top,bottom,8,6,40,20&d=300&t=120&size=64x40');
    assert.equal(await opened.locator('#gallery .tile').count(), 16);
    assert.equal(await opened.getAttribute('.tile[aria-pressed=true]', 'title'), 'fold top, shade bottom');
    await opened.click('.tile[data-fold=right][data-shade=top]');
    assert.equal(await opened.textContent('#params'), 'right,top,8,6,40,20');
    assert.match(opened.url(), /[?&]p=right,top,8,6,40,20(&|$)/);
    assert.equal(await opened.getAttribute('.tile[aria-pressed=true]', 'title'), 'fold right, shade top');
    assert.equal(await opened.inputValue('#fold'), 'right');
    assert.equal(await opened.inputValue('#shade'), 'top');
    const expected = await NativeFrame(['builtin', 64, 40, 300, 120, 'right,top,8,6,40,20']);
    assert.equal(FrameDifference(await CanvasPixels(opened), expected, 64), null);
    // The previews play only while the gallery is on screen.
    const Live = (state) => opened.waitForFunction((want) => document.getElementById('gallery').dataset.live === want, state);
    await Live('true');
    await opened.evaluate(() => { document.body.style.paddingTop = '3000px'; });  // below the view
    await Live('false');
    await opened.evaluate(() => { document.body.style.paddingTop = ''; document.getElementById('gallery').scrollIntoView(); });
    await Live('true');
    await opened.close();
  });

  test('the pages wrote nothing to the console\'s errors and fetched nothing from elsewhere', () => {
    assert.deepEqual(consoleErrors, []);
    assert.deepEqual(foreignRequests, []);
  });
});
