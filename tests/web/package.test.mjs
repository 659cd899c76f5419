// The npm package as a web developer gets it: `npm pack` of the wasm build, installed into an empty
// project, composes frames under Node (no ImageData there) byte for byte as the native frame API
// does, and its type declarations check a typical use and reject a wrong one.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, writeFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { FrameDifference, kRepo, kWebDir, MissingBuild, Noise, StartReference, TempDir,
         ToRgb } from './support.mjs';

const run = promisify(execFile);
const missing = MissingBuild();
if (missing) console.log(`SKIPPED: package tests: ${missing}`);

// What the installed package composes, in a program of the project's own.
const kComposeProgram = `
import { loadFoldfx } from 'foldfx';
import { readFile, writeFile } from 'node:fs/promises';
const cases = JSON.parse(await readFile(process.argv[2], 'utf8'));
const fx = await loadFoldfx();
const shapes = [];
for (const c of cases) {
  const picture = async (file) => ({ width: c.width, height: c.height, data: new Uint8Array(await readFile(file)) });
  const frame = fx.composeFrame({ from: await picture(c.from), to: await picture(c.to), params: c.params,
                                  duration: c.duration, t: c.t });
  shapes.push({ keys: Object.keys(frame).sort(), data: frame.data.constructor.name });
  await writeFile(c.out, frame.data);
}
const { version } = JSON.parse(await readFile(new URL(import.meta.resolve('foldfx/package.json')), 'utf8'));
console.log(JSON.stringify({ shapes, library: fx.version, package: version }));
fx.dispose();
`;

const kTypedUse = `
import { loadFoldfx, type Frame, type Params } from 'foldfx';
const fx = await loadFoldfx();
const params: Params = fx.parseParams('top,bottom,0,0,4,4');
const from = { width: 4, height: 4, data: new Uint8Array(64) };
const frame: Frame = fx.composeFrame({ from, to: from, params, duration: 10, t: 5 });
const width: number = frame.width + fx.frameTimes(10, 60).length + fx.memoryInUse() +
  fx.constantRateTimes(10, 30).length + fx.defaultParams(4, 4).length;
const gif: Uint8Array = fx.encodeGif({ from, to: from, params, duration: 10, fps: 50, hold: 0 });
const transition = fx.transition({ from, to: from, params, duration: 10 });
const into: typeof from = transition.compose(3, from);
transition.dispose();
const handle = fx.play(document.createElement('canvas'), { from, to: from, params: 'left,top', duration: 9 });
handle.finished.then(({ t, stopped }) => t + (stopped ? 1 : 0) + width + into.width + gif.length);
// @ts-expect-error: params is a string or a Params object
fx.composeFrame({ from, to: from, params: 5, duration: 10, t: 5 });
// @ts-expect-error: t is required
fx.composeFrame({ from, to: from, params, duration: 10 });
// @ts-expect-error: fps is a number
fx.encodeGif({ from, to: from, params, duration: 10, fps: '25' });
// @ts-expect-error: no such side
fx.composeFrame({ from, to: from, params: { ...params, fold: 'up' }, duration: 10, t: 1 });
fx.dispose();
`;

describe('the npm package', { skip: missing ?? false }, () => {
  let temp;
  let reference;
  let app;
  let packedFiles;

  before(async () => {
    temp = await TempDir();
    reference = StartReference();
    const { stdout } = await run('npm', ['pack', kWebDir, '--json', '--pack-destination', temp.dir],
                                 { cwd: temp.dir });
    const [packed] = JSON.parse(stdout);
    app = path.join(temp.dir, 'app');
    await mkdir(app);
    await writeFile(path.join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
    // The package has no dependencies: installing it needs nothing but the tarball.
    await run('npm', ['install', '--offline', '--no-audit', '--no-fund', path.join(temp.dir, packed.filename)],
              { cwd: app });
    packedFiles = packed.files.map((file) => file.path).sort();
  });

  after(async () => {
    await reference?.Close();
    await temp?.Remove();
  });

  test('holds the module, its types and readme, and not the page', () => {
    assert.deepEqual(packedFiles, ['README.md', 'foldfx-core.mjs', 'foldfx.d.ts', 'foldfx.mjs', 'package.json']);
  });

  test('composes frames under Node byte for byte as the native frame API', async () => {
    const cases = [
      { width: 97, height: 41, params: 'bottom,right,10,-3,60,50', duration: 700, t: 123 },
      { width: 1, height: 1, params: 'left,left,0,0,1,1', duration: 1, t: 1 },
      { width: 320, height: 200, params: 'top,bottom,0,0,320,200', duration: 800, t: 401 },
    ];
    for (const [i, c] of cases.entries()) {
      c.from = path.join(temp.dir, `from-${i}.rgba`);
      c.to = path.join(temp.dir, `to-${i}.rgba`);
      c.out = path.join(temp.dir, `out-${i}.rgba`);
      await writeFile(c.from, Noise(c.width, c.height, 7 + i));
      await writeFile(c.to, Noise(c.width, c.height, 70 + i));
    }
    await writeFile(path.join(app, 'compose.mjs'), kComposeProgram);
    await writeFile(path.join(temp.dir, 'cases.json'), JSON.stringify(cases));
    const { stdout } = await run(process.execPath, ['compose.mjs', path.join(temp.dir, 'cases.json')], { cwd: app });
    const reply = JSON.parse(stdout);
    for (const shape of reply.shapes) {
      assert.deepEqual(shape, { keys: ['data', 'height', 'width'], data: 'Uint8ClampedArray' });
    }
    assert.equal(reply.package, reply.library, 'the package carries the library\'s version');
    for (const [i, c] of cases.entries()) {
      const rgbFrom = path.join(temp.dir, `from-${i}.rgb`);
      const rgbTo = path.join(temp.dir, `to-${i}.rgb`);
      const native = path.join(temp.dir, `native-${i}.rgb`);
      await writeFile(rgbFrom, ToRgb(await readFile(c.from)));
      await writeFile(rgbTo, ToRgb(await readFile(c.to)));
      await reference.Run(`frame ${c.width} ${c.height} ${c.duration} ${c.t} ${rgbFrom} ${rgbTo} ${native} ${c.params}`);
      assert.equal(FrameDifference(await readFile(c.out), await readFile(native), c.width), null,
                   `${c.width}x${c.height} ${c.params} t=${c.t}`);
    }
  });

  test('its type declarations accept a typical use and reject wrong calls', async () => {
    await writeFile(path.join(app, 'use.mts'), kTypedUse);
    const tsc = path.join(kRepo, 'tests/web/node_modules/typescript/bin/tsc');
    const result = await run(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2022', '--module', 'nodenext',
                                                '--moduleResolution', 'nodenext', '--lib', 'es2022,dom', 'use.mts'],
                             { cwd: app }).catch((error) => error);
    assert.equal(result.stdout ?? '', '', 'tsc reports nothing');
  });
});
