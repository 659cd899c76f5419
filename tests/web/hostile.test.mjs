// Hostile values for every function of the JavaScript API, under Node: each call throws an Error
// that says what was wrong ("foldfx: ...") or works; none reads a property of the caller's twice,
// leaves module memory allocated, or writes outside its blocks (a transition kept live through
// all of it still composes its frames byte for byte).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { kWebDir, Noise } from './support.mjs';

const kModule = path.join(kWebDir, 'foldfx.mjs');
const missing = existsSync(path.join(kWebDir, 'foldfx-core.mjs')) ? null :
  `no WebAssembly build in ${kWebDir} (cmake --preset wasm && cmake --build --preset wasm)`;
if (missing) console.log(`SKIPPED: hostile-input tests: ${missing}`);

const kW = 8;
const kH = 6;
const kBytes = kW * kH * 4;

function Picture(seed, width = kW, height = kH) {
  return { width, height, data: Noise(width, height, seed) };
}

function Revoked() {
  const { proxy, revoke } = Proxy.revocable({}, {});
  revoke();
  return proxy;
}

function Detached(bytes = kBytes) {
  const data = new Uint8Array(bytes);
  structuredClone(data.buffer, { transfer: [data.buffer] });
  return data;
}

// What no 32-bit whole-number argument takes.
const kNotWhole = [undefined, null, NaN, Infinity, -Infinity, 0.5, 2 ** 31, -(2 ** 31) - 1,
                   2 ** 32 + 8, 2 ** 53 + 2, '8', 8n, true, [8], { valueOf: () => 8 }, new Number(8),
                   Symbol('8'), () => 8, Revoked()];
const kName = (value) => {
  try {
    return typeof value === 'symbol' ? value.toString() : typeof value === 'bigint' ? `${value}n` :
      typeof value === 'function' ? 'a function' : JSON.stringify(value) ?? String(value);
  } catch {
    return 'a revoked proxy';
  }
};

// Pictures no function takes: other types, sizes and data of every wrong kind.
function BadPictures() {
  const cases = [
    ['no object', undefined], ['null', null], ['a number', 5], ['a string', 'picture'],
    ['width 0', { ...Picture(1), width: 0 }], ['height -6', { ...Picture(1), height: -6 }],
    // 2^27 pixels: every side accepted, the pair not.
    ['16384 x 8192', { width: 16384, height: 8192, data: new Uint8Array(0) }],
    ['46341 x 46341', { width: 46341, height: 46341, data: new Uint8Array(0) }],
    ['2^24 + 1 x 1', { width: 2 ** 24 + 1, height: 1, data: new Uint8Array(0) }],
  ];
  for (const value of kNotWhole) {
    cases.push([`width ${kName(value)}`, { ...Picture(1), width: value }]);
    cases.push([`height ${kName(value)}`, { ...Picture(1), height: value }]);
  }
  // A typed array whose own `length` says 192 while it holds 10 bytes.
  const lying = Object.defineProperty(new Uint8Array(10), 'length', { value: kBytes });
  const datas = [
    ['no data', undefined], ['a string of 192 characters', 'x'.repeat(kBytes)],
    ['an Array', new Array(kBytes).fill(7)], ['a Float32Array', new Float32Array(kBytes)],
    ['a Uint16Array', new Uint16Array(kBytes / 2)], ['an Int8Array', new Int8Array(kBytes)],
    ['a DataView', new DataView(new ArrayBuffer(kBytes))], ['an ArrayBuffer', new ArrayBuffer(kBytes)],
    ['a Proxy of a Uint8Array', new Proxy(new Uint8Array(kBytes), {})],
    ['a lying length', lying], ['one byte short', new Uint8Array(kBytes - 1)],
    ['one byte long', new Uint8Array(kBytes + 1)], ['a detached buffer', Detached()],
    ['a frozen empty array', Object.freeze(new Uint8Array(0))],
  ];
  for (const [name, data] of datas) cases.push([`data: ${name}`, { width: kW, height: kH, data }]);
  return cases;
}

// Sides every object inherits, or that are not sides at all.
const kBadSides = ['toString', '__proto__', 'constructor', 'hasOwnProperty', 'Top', '', 4, -1, 1.5,
                   null, undefined, {}, NaN, Symbol('top')];

describe('hostile input', { skip: missing ?? false }, () => {
  let fx;
  let good;
  let keeper;     // a transition live through every case: its frames must not change
  let kept;       // its frame at t = 10 before any case ran
  let baseline;   // memoryInUse() with the keeper and composeFrame's transition of the good input

  before(async () => {
    const { loadFoldfx } = await import(pathToFileURL(kModule).href);
    fx = await loadFoldfx();
    good = { from: Picture(1), to: Picture(2), params: 'top,bottom,1,0,7,6', duration: 100, t: 10 };
    keeper = fx.transition(good);
    kept = keeper.compose(10).data.slice();
    fx.composeFrame(good);
    baseline = fx.memoryInUse();
  });

  after(() => fx?.dispose());

  // The module's memory is as it was: to within the 8 bytes a 16-byte aligned block (the
  // renderer's work memory) may take more or less after it was freed and allocated again, less
  // than any block a leak would hold.
  function AssertHeld(held, what) {
    const now = fx.memoryInUse();
    assert.ok(Math.abs(now - held) <= 8, `${what}: ${now} bytes of module memory in use, ${held} before`);
  }

  // Runs each [name, call, expect] case: expect 'works', the caller's own Error that must come
  // through, or a pattern the message matches (any "foldfx: " message when left out). After
  // each, the module holds what it held before.
  function RunCases(cases) {
    fx.composeFrame(good);
    const held = fx.memoryInUse();
    for (const [name, call, expect] of cases) {
      let error = null;
      try {
        call();
      } catch (caught) {
        error = caught;
      }
      if (expect === 'works') {
        assert.equal(error, null, `${name}: ${error?.message}`);
      } else if (expect instanceof Error) {
        assert.equal(error, expect, name);
      } else {
        assert.ok(error instanceof Error, `${name}: ${error === null ? 'no error' : `threw ${String(error)}`}`);
        assert.match(error.message, /^foldfx: \S/, name);
        if (expect) assert.match(error.message, expect, name);
      }
      fx.composeFrame(good);
      AssertHeld(held, name);
    }
  }

  test('composeFrame, transition, encodeGif and play take no bad picture, size or time', () => {
    const cases = [];
    const inputs = [];
    for (const [name, picture] of BadPictures()) {
      inputs.push([`from ${name}`, { ...good, from: picture }]);
      inputs.push([`to ${name}`, { ...good, to: picture }]);
    }
    for (const value of [...kNotWhole, 0, -1]) inputs.push([`duration ${kName(value)}`, { ...good, duration: value }]);
    for (const side of kBadSides) {
      for (const field of ['fold', 'shade']) {
        inputs.push([`params.${field} ${kName(side)}`, { ...good, params: { ...fx.parseParams(good.params), [field]: side } }]);
      }
    }
    for (const value of kNotWhole) {
      for (const field of ['left', 'top', 'width', 'height']) {
        inputs.push([`params.${field} ${kName(value)}`, { ...good, params: { ...fx.parseParams(good.params), [field]: value } }]);
      }
    }
    for (const params of [42, null, undefined, Symbol('p'), [], () => 'top']) {
      inputs.push([`params ${kName(params)}`, { ...good, params }]);
    }
    inputs.push(['pictures of two sizes', { ...good, to: Picture(2, kH, kW) }]);
    for (const [name, input] of inputs) {
      cases.push([`composeFrame: ${name}`, () => fx.composeFrame(input)]);
      cases.push([`transition: ${name}`, () => fx.transition(input).dispose()]);
      cases.push([`encodeGif: ${name}`, () => fx.encodeGif(input)]);
    }
    for (const value of [...kNotWhole, -1, 101]) {
      cases.push([`composeFrame: t ${kName(value)}`, () => fx.composeFrame({ ...good, t: value })]);
      cases.push([`compose: t ${kName(value)}`, () => {
        const transition = fx.transition(good);
        try {
          transition.compose(value);
        } finally {
          transition.dispose();
        }
      }]);
    }
    for (const input of [null, 5, 'input', Symbol('input')]) {
      cases.push([`composeFrame(${kName(input)})`, () => fx.composeFrame(input)]);
      cases.push([`transition(${kName(input)})`, () => fx.transition(input)]);
      cases.push([`encodeGif(${kName(input)})`, () => fx.encodeGif(input)]);
    }
    for (const value of [...kNotWhole.filter((v) => v !== undefined), 0, -1, 51]) {
      cases.push([`encodeGif fps ${kName(value)}`, () => fx.encodeGif({ ...good, fps: value }), /fps must be a whole number from 1 to 50/]);
    }
    for (const value of [...kNotWhole.filter((v) => v !== undefined && v !== 2 ** 31 - 1), -1]) {
      cases.push([`encodeGif hold ${kName(value)}`, () => fx.encodeGif({ ...good, hold: value }), /hold must be/]);
    }
    cases.push(['encodeGif of 2^31 - 1 ms at 50 fps', () => fx.encodeGif({ ...good, duration: 2 ** 31 - 1, fps: 50 }),
                /2147483647 ms at 50 fps has more frames than one GIF takes/]);
    cases.push(['encodeGif of good input', () => assert.equal(fx.encodeGif({ ...good, fps: 50, hold: 0 }).at(-1), 0x3b), 'works']);
    // The messages a caller reads for the commonest slips.
    cases.push(['a string as data', () => fx.composeFrame({ ...good, from: { width: kW, height: kH, data: 'x'.repeat(kBytes) } }),
                /from\.data must be a Uint8ClampedArray or Uint8Array of 192 bytes .*\(got "x+\.\.\."\)/]);
    cases.push(['a width of "8"', () => fx.composeFrame({ ...good, to: { ...good.to, width: '8' } }),
                /to has a size of "8" x 6, which the renderer does not take/]);
    const huge = { width: 16384, height: 8192, data: new Uint8Array(2 ** 29) };
    cases.push(['2^27 pixels', () => fx.composeFrame({ ...good, from: huge, to: huge }), /from has a size of 16384 x 8192/]);
    // Strings all read as something, as the plug-in reads them.
    for (const params of ['', '\0', 'x'.repeat(100000), 'top,bottom,' + '9'.repeat(60), '\u{1F642},left', 'left,top,-2147483648,0,2147483647,6']) {
      cases.push([`params ${JSON.stringify(params.slice(0, 20))}`, () => fx.composeFrame({ ...good, params }), 'works']);
    }
    RunCases(cases);
  });

  test('compose(t, into) takes only a picture of the transition\'s size to write into', () => {
    const transition = fx.transition(good);
    const cases = BadPictures().filter(([, into]) => into !== undefined)
      .map(([name, into]) => [`into ${name}`, () => transition.compose(10, into)]);
    cases.push(['an Array as into.data', () => transition.compose(10, { width: kW, height: kH, data: new Array(kBytes).fill(0) }),
                /into\.data must be a Uint8ClampedArray or Uint8Array of 192 bytes .*\(got an array\)/]);
    cases.push(['into of another size', () => transition.compose(10, Picture(3, 4, 12)), /into is 4 x 12 but the transition is 8 x 6/]);
    const frozen = Object.freeze(Picture(3));
    cases.push(['a frozen picture object', () => transition.compose(10, frozen), 'works']);
    try {
      RunCases(cases);
      assert.deepEqual(new Uint8ClampedArray(frozen.data), fx.composeFrame(good).data,
                       'the frame was written into the frozen picture\'s data');
    } finally {
      transition.dispose();
    }
    assert.throws(() => transition.compose(10), /^Error: foldfx: this transition was disposed/);
    transition.dispose();
  });

  test('frameTimes, constantRateTimes, defaultParams, defaultPicture, fitPicture and parseParams take no bad value', () => {
    const picture = Picture(4, 5, 3);
    const cases = [];
    for (const value of [...kNotWhole, 0, -1]) {
      cases.push([`frameTimes duration ${kName(value)}`, () => fx.frameTimes(value, 25)]);
      cases.push([`constantRateTimes duration ${kName(value)}`, () => fx.constantRateTimes(value, 25)]);
    }
    for (const value of [...kNotWhole, 0, -1, 1001]) {
      cases.push([`frameTimes fps ${kName(value)}`, () => fx.frameTimes(100, value), /fps must be/]);
      cases.push([`constantRateTimes fps ${kName(value)}`, () => fx.constantRateTimes(100, value), /fps must be/]);
    }
    cases.push(['constantRateTimes(2^30 + 1, 1000)', () => fx.constantRateTimes(2 ** 30 + 1, 1000), /too many to list/]);
    // 2^30 + 1 times: their bytes do not fit in 32 bits.
    cases.push(['frameTimes(2^30 + 1, 1000)', () => fx.frameTimes(2 ** 30 + 1, 1000), /1073741825 frames, too many to list/]);
    cases.push(['frameTimes(2^31 - 1, 1)', () => assert.equal(fx.frameTimes(2 ** 31 - 1, 1).at(-1), 2 ** 31 - 1), 'works']);
    for (const which of ['C', 'a', 0, 1, null, {}, 'toString', new String('A'), Symbol('A')]) {
      cases.push([`defaultPicture ${kName(which)}`, () => fx.defaultPicture(which, kW, kH)]);
    }
    for (const value of [...kNotWhole.filter((v) => v !== undefined), 0, -1, 16384 * 8192]) {
      cases.push([`defaultPicture width ${kName(value)}`, () => fx.defaultPicture('A', value, 1)]);
      cases.push([`defaultPicture height ${kName(value)}`, () => fx.defaultPicture('B', 1, value)]);
      cases.push([`fitPicture width ${kName(value)}`, () => fx.fitPicture(picture, value, 4)]);
      cases.push([`fitPicture height ${kName(value)}`, () => fx.fitPicture(picture, 4, value)]);
      cases.push([`defaultParams width ${kName(value)}`, () => fx.defaultParams(value, 4), /defaultParams has a size of/]);
      cases.push([`defaultParams height ${kName(value)}`, () => fx.defaultParams(4, value), /defaultParams has a size of/]);
    }
    cases.push(['defaultPicture 16384 x 8192', () => fx.defaultPicture('A', 16384, 8192), /16384 x 8192/]);
    for (const [name, source] of BadPictures()) {
      cases.push([`fitPicture picture ${name}`, () => fx.fitPicture(source, 4, 4)]);
    }
    // Names every object inherits must not reach the module as a fit.
    for (const fit of ['toString', 'constructor', '__proto__', 'hasOwnProperty', 'valueOf', '', 'Cover', 3, 0,
                       null, {}, Symbol('cover'), new String('cover')]) {
      cases.push([`fitPicture fit ${kName(fit)}`, () => fx.fitPicture(picture, 40, 30, fit), /fit must be one of stretch, contain, cover/]);
    }
    for (const text of [5, null, undefined, {}, Symbol('top'), new String('top'), ['top']]) {
      cases.push([`parseParams ${kName(text)}`, () => fx.parseParams(text), /params must be a parameter string/]);
    }
    RunCases(cases);
  });

  test('each property of a caller\'s object is read once, so a getter that changes cannot break a check', () => {
    // Every object in the call counts its reads; a getter answering differently later is ignored.
    const reads = [];
    const Counted = (name, object) => new Proxy(object, {
      get(target, key, receiver) {
        reads.push(`${name}.${String(key)}`);
        return Reflect.get(target, key, receiver);
      },
    });
    let widthReads = 0;
    let dataReads = 0;
    const shifty = {
      get width() { return ++widthReads === 1 ? kW : 4096; },
      height: kH,
      get data() { return ++dataReads === 1 ? good.from.data : new Uint8Array(1 << 20); },
    };
    const expected = fx.composeFrame(good).data.slice();
    const frame = fx.composeFrame(Counted('input', { ...good, from: Counted('from', shifty), to: Counted('to', good.to),
                                                     params: Counted('params', fx.parseParams(good.params)) }));
    assert.deepEqual(frame.data, expected);
    const twice = reads.filter((read, i) => reads.indexOf(read) !== i);
    assert.deepEqual(twice, [], `read more than once: ${twice}`);
    assert.ok(reads.includes('from.data') && reads.includes('params.left'), `reads: ${reads}`);

    reads.length = 0;
    const transition = fx.transition(Counted('input', { ...good, from: Counted('from', good.from) }));
    transition.compose(10, Counted('into', Picture(5)));
    fx.fitPicture(Counted('picture', Picture(6)), 3, 3, 'contain');
    fx.encodeGif(Counted('gif', { ...good, to: Counted('gif.to', good.to), fps: 50 }));
    transition.dispose();
    const again = reads.filter((read, i) => reads.indexOf(read) !== i);
    assert.deepEqual(again, [], `read more than once: ${again}`);
    AssertHeld(baseline, 'after the calls');
  });

  test('a buffer a later getter detaches or grows is refused, not copied past its block', () => {
    // Each makes a buffer of its own and a change to it, which the getter of to.width runs.
    const changes = {
      detached: () => {
        const data = good.from.data.slice();
        return { data, run: () => structuredClone(data.buffer, { transfer: [data.buffer] }) };
      },
      grown: () => {
        const data = new Uint8Array(new ArrayBuffer(kBytes, { maxByteLength: 1 << 16 }));
        return { data, run: () => data.buffer.resize(1 << 16) };
      },
    };
    if (typeof ArrayBuffer.prototype.transfer === 'function') {
      changes.transferred = () => {
        const data = good.from.data.slice();
        return { data, run: () => data.buffer.transfer() };
      };
    }
    const calls = { composeFrame: (input) => fx.composeFrame(input), transition: (input) => fx.transition(input).dispose() };
    const cases = [];
    for (const [name, Change] of Object.entries(changes)) {
      for (const [call, Call] of Object.entries(calls)) {
        cases.push([`${call}: ${name}`, () => {
          const change = Change();
          const to = { get width() { change.run(); return kW; }, height: kH, data: good.to.data };
          Call({ ...good, from: { width: kW, height: kH, data: change.data }, to });
        }, /from\.data must hold 192 bytes/]);
      }
    }
    RunCases(cases);
  });

  test('play takes no bad canvas or option, and plays hostile-free input to its end', async () => {
    // A page's pieces, enough for play: a clock that the test runs, a canvas and ImageData.
    const queue = [];
    globalThis.requestAnimationFrame = (callback) => queue.push(callback);
    globalThis.ImageData = class { constructor(data, width, height) { Object.assign(this, { data, width, height }); } };
    try {
      const canvas = { width: 0, height: 0, getContext: () => ({ putImageData() {} }) };
      const cases = [];
      for (const bad of [null, undefined, {}, 5, { getContext: 5 }, { getContext: () => null }]) {
        cases.push([`canvas ${kName(bad)}`, () => fx.play(bad, good)]);
      }
      for (const value of [...kNotWhole.filter((v) => v !== undefined), -1, 101]) {
        cases.push([`startAt ${kName(value)}`, () => fx.play(canvas, { ...good, startAt: value })]);
      }
      for (const [name, picture] of BadPictures().slice(0, 12)) {
        cases.push([`from ${name}`, () => fx.play(canvas, { ...good, from: picture })]);
      }
      cases.push(['onFrame 5', () => fx.play(canvas, { ...good, onFrame: 5 })]);
      // A canvas whose own code throws, or detaches a picture's buffer after it was read.
      const refusal = new Error('this canvas keeps its size');
      cases.push(['a canvas refusing its size', () => fx.play({ ...canvas, set width(value) { throw refusal; } }, good), refusal]);
      const from = { ...good.from, data: good.from.data.slice() };
      const detaching = { ...canvas, getContext: () => structuredClone(from.data.buffer, { transfer: [from.data.buffer] }) && {} };
      cases.push(['a canvas detaching from.data', () => fx.play(detaching, { ...good, from }), /from\.data must hold 192 bytes/]);
      cases.push(['options 5', () => fx.play(canvas, 5)]);
      RunCases(cases);
      const drawn = [];
      const handle = fx.play(canvas, { ...good, onFrame: (t) => drawn.push(t) });
      for (const now of [0, 50, 50.5, 99, 1e300]) for (const callback of queue.splice(0)) callback(now);
      assert.deepEqual(await handle.finished, { t: 100, stopped: false });
      assert.deepEqual(drawn, [0, 99, 100]);
      assert.equal(queue.length, 0);
      AssertHeld(baseline, 'after the play');
    } finally {
      delete globalThis.requestAnimationFrame;
      delete globalThis.ImageData;
    }
  });

  test('encodeGif of the largest pictures gives a file or an out-of-memory Error, never an abort', async () => {
    // Just under the renderer's limit: the transition fits in the module's memory, the GIF's
    // frame and indices beside it may not, and the standard library aborts the module for them.
    const { loadFoldfx } = await import(pathToFileURL(kModule).href);
    const other = await loadFoldfx();
    try {
      const empty = other.memoryInUse();
      const picture = { width: 16383, height: 8192, data: new Uint8Array(16383 * 8192 * 4) };
      const live = other.transition(good);
      const frame = live.compose(10).data;
      try {
        const file = other.encodeGif({ from: picture, to: picture, params: 'top,bottom,0,0,9,9', duration: 2, fps: 1, hold: 0 });
        assert.equal(file.at(-1), 0x3b);
      } catch (error) {
        assert.match(error.message, /^foldfx: out of memory: no room for a GIF of 16383 x 8192$/);
      }
      assert.deepEqual(live.compose(10).data, frame);
      live.dispose();
      assert.equal(other.memoryInUse(), empty);
    } finally {
      other.dispose();
    }
  });

  test('after every case the live transition composes as before and dispose frees everything', async () => {
    assert.deepEqual(keeper.compose(10).data, kept);
    const { loadFoldfx } = await import(pathToFileURL(kModule).href);
    const other = await loadFoldfx();
    const empty = other.memoryInUse();
    other.transition(good);
    other.composeFrame(good);
    other.fitPicture(good.from, 3, 3);
    assert.ok(other.memoryInUse() > empty);
    other.dispose();
    assert.equal(other.memoryInUse(), empty);
    assert.throws(() => other.composeFrame(good), /^Error: foldfx: this module was disposed/);
  });
});
