// The WebAssembly module's speed, as ratios measured in one run: composing every frame of a
// 1920 x 1080 play at 60 fps in headless Chromium against the native frame API on one thread
// (the release preset's build of the web tests' native program), and the frames a second that a
// real play of that size draws on requestAnimationFrame.
//
//   cmake --preset release && cmake --build --preset release
//   cmake --preset wasm && cmake --build --preset wasm && (cd tests/web && npm ci)
//   node bench/web_bench.mjs
import path from 'node:path';

import { StartStaticServer } from '../tests/web/static_server.mjs';
import { kRepo, kWebDir, LaunchBrowser, StartReference } from '../tests/web/support.mjs';

const kWidth = 1920;
const kHeight = 1080;
const kDuration = 1000;
const kFps = 60;
const kParams = `top,bottom,0,0,${kWidth},${kHeight}`;
const kRounds = 3;
const kPlayDuration = 3000;

const native = process.env.FOLDFX_BENCH_REFERENCE ??
  path.join(kRepo, 'build/release/tests/web/foldfx-frame-reference');

const { browser, reason } = await LaunchBrowser();
if (!browser) {
  console.log(`SKIPPED: web benchmark: ${reason}`);
  process.exit(0);
}
const server = await StartStaticServer(kWebDir);
const reference = StartReference(native);
try {
  const nativeMs = [];
  for (let round = 0; round < kRounds; ++round) {
    nativeMs.push(Number(await reference.Run(`time ${kWidth} ${kHeight} ${kDuration} ${kFps} ${kParams}`)));
  }
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${server.address}index.html`);
  const web = await page.evaluate(async ({ width, height, duration, fps, params, rounds, playDuration }) => {
    const { loadFoldfx } = await import('./foldfx.mjs');
    const { default: createFoldfxCore } = await import('./foldfx-core.mjs');
    const fx = await loadFoldfx();
    const from = fx.defaultPicture('A', width, height);
    const to = fx.defaultPicture('B', width, height);
    const times = fx.frameTimes(duration, fps);
    const Mean = (compose) => {
      for (const t of times) compose(t);  // warm up
      const out = [];
      for (let round = 0; round < rounds; ++round) {
        const start = performance.now();
        for (const t of times) compose(t);
        out.push((performance.now() - start) / times.length);
      }
      return out;
    };
    // The module's own frame API call, as the native figure is measured, and with the RGBA copy
    // in the module's memory that play draws from.
    const core = await createFoldfxCore();
    const pixels = width * height;
    const [paramsAt, textAt, fromAt, toAt, rgbAt, rgbaAt, outAt] =
      [28, 64, pixels * 3, pixels * 3, pixels * 3, pixels * 4, 4].map((bytes) => core._malloc(bytes));
    new TextEncoder().encodeInto(`${params}\0`, core.HEAPU8.subarray(textAt, textAt + 64));
    core._FoldfxParseParams(textAt, paramsAt);
    core.HEAPU8.set(from.data, rgbaAt);
    core._FoldfxWebPack(rgbaAt, fromAt, pixels);
    core.HEAPU8.set(to.data, rgbaAt);
    core._FoldfxWebPack(rgbaAt, toAt, pixels);
    core._FoldfxWebCreate(paramsAt, duration, fromAt, toAt, width, height, outAt);
    const fold = new Int32Array(core.HEAPU8.buffer)[outAt >> 2];
    const moduleMs = Mean((t) => core._FoldfxWebCompose(fold, t, rgbAt, 0, width, height));
    const rgbaMs = Mean((t) => core._FoldfxWebCompose(fold, t, rgbAt, rgbaAt, width, height));
    core._FoldfxDestroy(fold);
    // The JavaScript API: a fresh ImageData for each frame.
    const transition = fx.transition({ from, to, params, duration });
    const apiMs = Mean((t) => transition.compose(t));
    const into = new ImageData(width, height);
    const intoMs = Mean((t) => transition.compose(t, into));
    transition.dispose();
    const canvas = document.createElement('canvas');
    document.body.prepend(canvas);
    let frames = 0;
    const start = performance.now();
    await fx.play(canvas, { from, to, params, duration: playDuration, onFrame: () => ++frames }).finished;
    const seconds = (performance.now() - start) / 1000;
    // The display's rate as rAF sees it with nothing to draw.
    let ticks = 0;
    const idleStart = performance.now();
    await new Promise((resolve) => {
      const Tick = () => (++ticks < 60 ? requestAnimationFrame(Tick) : resolve());
      requestAnimationFrame(Tick);
    });
    const idleFps = ticks / ((performance.now() - idleStart) / 1000);
    fx.dispose();
    return { moduleMs, rgbaMs, apiMs, intoMs, playFps: frames / seconds, idleFps };
  }, { width: kWidth, height: kHeight, duration: kDuration, fps: kFps, params: kParams, rounds: kRounds,
       playDuration: kPlayDuration });
  const best = (list) => Math.min(...list);
  const nativeBest = best(nativeMs);
  const Line = (what, list) => {
    const ms = best(list);
    console.log(`${what.padEnd(58)} ${ms.toFixed(2).padStart(6)} ms  ${(ms / nativeBest).toFixed(1).padStart(5)} x native`);
  };
  console.log(`1920x1080, every frame of a ${kDuration} ms play at ${kFps} fps, best of ${kRounds} rounds:`);
  Line('native frame API, one thread', nativeMs);
  Line('WebAssembly in Chromium, FoldfxCompose (goal <= 10 x)', web.moduleMs);
  Line('  and the RGBA copy play draws from', web.rgbaMs);
  Line('  transition.compose(t, into) (into one ImageData)', web.intoMs);
  Line('  transition.compose(t) (a fresh ImageData a frame)', web.apiMs);
  console.log(`1920x1080 play: ${web.playFps.toFixed(1)} frames drawn a second; ` +
              `requestAnimationFrame alone: ${web.idleFps.toFixed(1)} a second`);
} finally {
  await reference.Close();
  await browser.close();
  await server.close();
}
