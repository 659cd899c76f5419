// foldfx for the web: the fold transition composed by the project's own renderer, compiled to
// WebAssembly. Every RGB byte of a frame is the byte the plug-in presents for the same pictures,
// parameter string, duration and t; alpha is always 255.
//
//   import { loadFoldfx } from './foldfx.mjs';
//   const fx = await loadFoldfx();
//   const frame = fx.composeFrame({ from, to, params: 'top,bottom,0,0,640,480', duration: 800,
//                                   t: 200 });               // an ImageData
//   await fx.play(canvas, { from, to, params: 'top,bottom,0,0,640,480', duration: 800 }).finished;
//   fx.dispose();
//
// Pictures are ImageData, or in Node any { width, height, data } with width * height * 4 bytes
// of RGBA in a Uint8ClampedArray or Uint8Array (Node has no ImageData; frames come back in that
// plain shape there).
//
// Sizes, limits and struct layouts are the module's (foldfx_web.cpp): this file asks for them and
// only copies bytes into and out of blocks the module sized. Each property of a caller's object is
// read once, so a getter cannot answer one thing to a check and another to the copy.
import createFoldfxCore from './foldfx-core.mjs';

const kSides = ['top', 'right', 'bottom', 'left'];
const kModes = ['same', 'opposite', 'adjacent'];
// Own entries only: a name every object inherits ('toString', '__proto__') is no fit.
const kFits = new Map([['stretch', 1], ['contain', 2], ['cover', 3]]);
// What a 32-bit argument of the module holds; a Number outside it would wrap on the way in.
const kMaxInt32 = 2147483647;
const kMinInt32 = -2147483648;

// The typed arrays' own accessors, called on a caller's value: they read its internal slots, so
// neither an own `length` property nor a Proxy can stand in for the bytes it really holds.
const kTypedArray = Object.getPrototypeOf(Uint8Array.prototype);
const TypedArrayName = Object.getOwnPropertyDescriptor(kTypedArray, Symbol.toStringTag).get;
const TypedArrayLength = Object.getOwnPropertyDescriptor(kTypedArray, 'length').get;
const TypedArraySet = kTypedArray.set;

function Fail(message) {
  throw new Error(`foldfx: ${message}`);
}

function Describe(value) {
  if (typeof value === 'string') {
    return JSON.stringify(value.length > 40 ? `${value.slice(0, 40)}...` : value);
  }
  if (typeof value === 'bigint') return `${value}n`;
  if (typeof value === 'function') return 'a function';
  if (value === null || typeof value !== 'object') return String(value);
  const name = TypedArrayName.call(value);
  if (name) {
    const unit = name.startsWith('Uint8') ? 'bytes' : 'elements';
    return `a ${name} of ${TypedArrayLength.call(value)} ${unit}`;
  }
  try {
    return Array.isArray(value) ? 'an array' : 'an object';
  } catch {
    return 'a revoked Proxy';
  }
}

function IsInt32(value) {
  return Number.isInteger(value) && value >= kMinInt32 && value <= kMaxInt32;
}

// The fields of an options object, each read once; a missing object reads as {}.
function ReadOptions(what, options) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object') {
    Fail(`${what} takes an options object (got ${Describe(options)})`);
  }
  return options;
}

function CheckDuration(duration) {
  if (!IsInt32(duration) || duration < 1) {
    Fail(`duration must be a whole number of milliseconds from 1 to ${kMaxInt32} ` +
         `(got ${Describe(duration)})`);
  }
}

function CheckTime(name, t, duration) {
  if (!Number.isInteger(t) || t < 0 || t > duration) {
    Fail(`${name} must be a whole number of milliseconds in [0, duration] = [0, ${duration}] ` +
         `(got ${Describe(t)})`);
  }
}

function SideIndex(name, value) {
  if (Number.isInteger(value) && value >= 0 && value < 4) return value;
  const index = kSides.indexOf(value);
  if (index < 0) Fail(`params.${name} must be one of ${kSides.join(', ')} (got ${Describe(value)})`);
  return index;
}

// A frame in the environment's own picture type: ImageData where there is one.
function MakePicture(data, width, height) {
  if (typeof ImageData === 'function') return new ImageData(data, width, height);
  return { width, height, data };
}

// --- the module's memory ---------------------------------------------------------------------
// m: { core, layout, live, cached, disposed }, one per loadFoldfx().

function CString(m, pointer) {
  const bytes = m.core.HEAPU8;
  let end = pointer;
  while (bytes[end] !== 0) ++end;
  return new TextDecoder().decode(bytes.subarray(pointer, end));
}

function Alloc(m, bytes) {
  const pointer = m.core._malloc(bytes);
  if (pointer === 0) Fail(`out of memory: ${bytes} bytes could not be allocated`);
  return pointer;
}

function WithBlock(m, bytes, use) {
  const pointer = Alloc(m, bytes);
  try {
    return use(pointer);
  } finally {
    m.core._free(pointer);
  }
}

// A copy of bytes of the module's memory as the pixels of a picture (slice copies in one go,
// which the typed-array constructor does not).
function Pixels(bytes) {
  return new Uint8ClampedArray(bytes.slice().buffer);
}

// A copy of the first `bytes` bytes of a block the module allocated for the caller, which is
// then freed.
function TakeBlock(m, block, bytes) {
  try {
    return Pixels(m.core.HEAPU8.subarray(block, block + bytes));
  } finally {
    m.core._free(block);
  }
}

function StatusError(m, status, what) {
  Fail(`${what}: ${CString(m, m.core._FoldfxStatusMessage(status))}`);
}

function CheckLive(m) {
  if (m.disposed) Fail('this module was disposed; call loadFoldfx() again');
}

// --- pictures --------------------------------------------------------------------------------

// RGBA bytes of a picture of width x height, by the frame API's size rule.
function RgbaBytes(m, what, width, height) {
  const bytes = IsInt32(width) && IsInt32(height) ? m.core._FoldfxWebRgbaBytes(width, height) : -1;
  if (bytes < 0) {
    Fail(`${what} has a size of ${Describe(width)} x ${Describe(height)}, which the renderer does ` +
         'not take: width and height must be whole numbers from 1 up, and not too large together');
  }
  return bytes;
}

function CheckBytes(name, data, bytes, width, height) {
  const type = TypedArrayName.call(data);
  if (type !== 'Uint8ClampedArray' && type !== 'Uint8Array') {
    Fail(`${name}.data must be a Uint8ClampedArray or Uint8Array of ${bytes} bytes of RGBA for ` +
         `${width} x ${height} (got ${Describe(data)})`);
  }
  const length = TypedArrayLength.call(data);
  if (length !== bytes) {
    Fail(`${name}.data must hold ${bytes} bytes of RGBA for ${width} x ${height} (got ` +
         `${length} bytes${length === 0 ? ': empty, or its buffer was detached' : ''})`);
  }
}

// A caller's picture, its width, height and data read once: { width, height, data, bytes }.
function ReadPicture(m, name, picture) {
  if (picture === null || typeof picture !== 'object') {
    Fail(`${name} must be an ImageData or a { width, height, data } picture (got ${Describe(picture)})`);
  }
  const { width, height, data } = picture;
  const bytes = RgbaBytes(m, name, width, height);
  CheckBytes(name, data, bytes, width, height);
  return { name, width, height, data, bytes };
}

function ReadPair(m, from, to) {
  const a = ReadPicture(m, 'from', from);
  const b = ReadPicture(m, 'to', to);
  if (a.width !== b.width || a.height !== b.height) {
    Fail(`from is ${a.width} x ${a.height} but to is ${b.width} x ${b.height}; the two ` +
         'pictures must have one size (fit one to the other first, e.g. with fitPicture)');
  }
  return [a, b];
}

// Copies a read picture into the module's block of its size. Its length is checked again here:
// a getter run since it was read may have detached or resized its buffer.
function CopyIn(m, picture, pointer) {
  CheckBytes(picture.name, picture.data, picture.bytes, picture.width, picture.height);
  m.core.HEAPU8.subarray(pointer, pointer + picture.bytes).set(picture.data);
}

// --- parameters ------------------------------------------------------------------------------

// The parameters as [fold, shade, left, top, width, height], from a string by the plug-in's
// rules or from an object (each field read once).
function ReadParams(m, params) {
  if (typeof params === 'string') {
    const fields = ParseParams(m, params);
    return fields.slice(0, 6);
  }
  if (params === null || typeof params !== 'object') {
    Fail(`params must be a parameter string or the object parseParams gives (got ${Describe(params)})`);
  }
  const { fold, shade, left, top, width, height } = params;
  const fields = [SideIndex('fold', fold), SideIndex('shade', shade)];
  for (const [name, value] of [['left', left], ['top', top], ['width', width], ['height', height]]) {
    if (!IsInt32(value)) Fail(`params.${name} must be a 32-bit whole number (got ${Describe(value)})`);
    fields.push(value);
  }
  return fields;
}

// FoldfxParams as the module lays it out: its size, then each field's offset.
function ReadLayout(core) {
  const pointer = core._FoldfxWebParamsLayout();
  const [size, ...offsets] = new Int32Array(core.HEAPU8.buffer, pointer, 8);
  return { size, offsets };
}

// All seven fields of FoldfxParams, mode last, from a parameter string.
function ParseParams(m, text) {
  if (typeof text !== 'string') Fail(`params must be a parameter string (got ${Describe(text)})`);
  const bytes = new TextEncoder().encode(text);
  return WithBlock(m, m.layout.size, (params) => WithBlock(m, bytes.length + 1, (textPointer) => {
    m.core.HEAPU8.set(bytes, textPointer);
    m.core.HEAPU8[textPointer + bytes.length] = 0;
    m.core._FoldfxParseParams(textPointer, params);
    const view = new DataView(m.core.HEAPU8.buffer);
    return m.layout.offsets.map((offset) => view.getInt32(params + offset, true));
  }));
}

// Calls use with a FoldfxParams of the fields in the module's memory (mode 0: it follows from
// fold and shade).
function WithParams(m, fields, use) {
  return WithBlock(m, m.layout.size, (pointer) => {
    const view = new DataView(m.core.HEAPU8.buffer);
    [...fields, 0].forEach((value, i) => view.setInt32(pointer + m.layout.offsets[i], value, true));
    return use(pointer);
  });
}

// --- transitions -----------------------------------------------------------------------------
// A transition's state: the module's FoldfxWebTransition with its RGBA block, its size, and the
// duration and parameter fields it was started with.

function OpenTransition(m, from, to, fields, duration) {
  const web = m.core._FoldfxWebOpen(from.width, from.height);
  if (web === 0) Fail(`out of memory: no room for a transition of ${from.width} x ${from.height}`);
  const state = { web, width: from.width, height: from.height, bytes: from.bytes, duration, fields };
  try {
    LoadPicture(m, state, from, 0);
    LoadPicture(m, state, to, 1);
    StartTransition(m, state);
  } catch (error) {
    CloseTransition(m, state);
    throw error;
  }
  m.live.add(state);
  return state;
}

// Loads a read picture as the transition's from (which = 0) or to (1); true when its bytes differ
// from those loaded before.
function LoadPicture(m, state, picture, which) {
  CopyIn(m, picture, m.core._FoldfxWebPixels(state.web));
  return m.core._FoldfxWebLoad(state.web, which) !== 0;
}

function StartTransition(m, state) {
  const status = WithParams(m, state.fields, (params) =>
    m.core._FoldfxWebStart(state.web, params, state.duration));
  if (status !== 0) StatusError(m, status, 'the transition could not be created');
}

// Composes the frame for t; returns its RGBA bytes as a view of the module's memory, valid until
// the next call into the module.
function ComposeInto(m, state, t) {
  CheckTime('t', t, state.duration);
  const status = m.core._FoldfxWebCompose(state.web, t);
  if (status !== 0) StatusError(m, status, `the frame at t = ${t} could not be composed`);
  const pointer = m.core._FoldfxWebPixels(state.web);
  return m.core.HEAPU8.subarray(pointer, pointer + state.bytes);
}

function CloseTransition(m, state) {
  if (state.web) m.core._FoldfxWebClose(state.web);
  state.web = 0;
  m.live.delete(state);
}

function SameFields(a, b) {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}

// composeFrame keeps its last transition (m.cached): scrubbing through one pair of pictures
// allocates nothing after the first frame; new pictures, parameters or duration of the same size
// start the transition again in the same memory.
function ComposeFrame(m, input) {
  CheckLive(m);
  const { from, to, params, duration, t } = ReadOptions('composeFrame', input);
  const [a, b] = ReadPair(m, from, to);
  const fields = ReadParams(m, params);
  CheckDuration(duration);
  CheckTime('t', t, duration);
  let state = m.cached;
  if (state && (state.width !== a.width || state.height !== a.height)) {
    CloseTransition(m, state);
    state = m.cached = null;
  }
  if (!state) {
    state = m.cached = OpenTransition(m, a, b, fields, duration);
  } else {
    // Loading changes the pictures under the transition: any failure from here on ends it.
    try {
      const changedFrom = LoadPicture(m, state, a, 0);
      const changedTo = LoadPicture(m, state, b, 1);
      if (changedFrom || changedTo || state.duration !== duration ||
          !SameFields(state.fields, fields)) {
        Object.assign(state, { duration, fields });
        StartTransition(m, state);
      }
    } catch (error) {
      CloseTransition(m, state);
      m.cached = null;
      throw error;
    }
  }
  return MakePicture(Pixels(ComposeInto(m, state, t)), state.width, state.height);
}

// The frame for t written into a caller's picture of the transition's size.
function ComposeIntoPicture(m, state, t, into) {
  const target = ReadPicture(m, 'into', into);
  if (target.width !== state.width || target.height !== state.height) {
    Fail(`into is ${target.width} x ${target.height} but the transition is ${state.width} x ${state.height}`);
  }
  const frame = ComposeInto(m, state, t);
  CheckBytes('into', target.data, target.bytes, target.width, target.height);
  TypedArraySet.call(target.data, frame);
  return into;
}

function Transition(m, input) {
  CheckLive(m);
  const { from, to, params, duration } = ReadOptions('transition', input);
  const [a, b] = ReadPair(m, from, to);
  const fields = ReadParams(m, params);
  CheckDuration(duration);
  const state = OpenTransition(m, a, b, fields, duration);
  return {
    width: state.width,
    height: state.height,
    duration: state.duration,
    // into: a picture of this size to write the frame into instead of a new one (saves the
    // allocation of a frame when drawing many).
    compose(t, into) {
      CheckLive(m);
      if (!state.web) Fail('this transition was disposed');
      if (into !== undefined) return ComposeIntoPicture(m, state, t, into);
      return MakePicture(Pixels(ComposeInto(m, state, t)), state.width, state.height);
    },
    dispose() {
      CloseTransition(m, state);
    },
  };
}

// --- play ------------------------------------------------------------------------------------

// The plug-in's loop, as the frame API answers it for a player on its own clock: the frame to
// draw at `elapsed` ms with frame `shown` on screen (-1: none), or -1 for none, and whether the
// play is over. ends: a block of 4 bytes of the module's memory.
function FrameNow(m, duration, elapsed, shown, ends) {
  const t = m.core._FoldfxFrameNow(duration, elapsed, shown, ends);
  return { t, over: new Int32Array(m.core.HEAPU8.buffer, ends, 1)[0] !== 0 };
}

function Play(m, canvas, options) {
  CheckLive(m);
  if (canvas === null || typeof canvas !== 'object' || typeof canvas.getContext !== 'function') {
    Fail(`play needs a canvas element (got ${Describe(canvas)})`);
  }
  if (typeof requestAnimationFrame !== 'function') Fail('play needs requestAnimationFrame (a page)');
  const { from, to, params, duration, startAt = 0, onFrame } = ReadOptions('play', options);
  const [a, b] = ReadPair(m, from, to);
  const fields = ReadParams(m, params);
  CheckDuration(duration);
  CheckTime('startAt', startAt, duration);
  if (onFrame !== undefined && typeof onFrame !== 'function') Fail('onFrame must be a function');
  const context = canvas.getContext('2d');
  if (!context) Fail('play could not get the canvas\'s 2d context');
  // The canvas's own code runs before any memory is taken, so nothing is left if it throws.
  const { width, height } = a;
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const state = OpenTransition(m, a, b, fields, duration);
  let ends;
  try {
    ends = Alloc(m, 4);
  } catch (error) {
    CloseTransition(m, state);
    throw error;
  }
  let image = null;
  let origin = null;
  let shown = -1;
  let ended = false;
  let settle;
  const finished = new Promise((resolve) => { settle = resolve; });

  const Finish = (stopped) => {
    if (ended) return;
    ended = true;
    CloseTransition(m, state);
    m.core._free(ends);
    m.live.delete(handle);
    settle({ t: shown, stopped });
  };

  const Draw = (t) => {
    const rgba = ComposeInto(m, state, t);
    // An ImageData over the module's memory avoids a copy; memory growth replaces the buffer.
    if (!image || image.data.buffer !== rgba.buffer || image.data.byteOffset !== rgba.byteOffset) {
      image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width,
                            height);
    }
    context.putImageData(image, 0, 0);
    shown = t;
    if (onFrame) onFrame(t);
  };

  const Step = (now) => {
    if (ended) return;
    if (origin === null) origin = now - startAt;
    const elapsed = Math.min(kMaxInt32, Math.max(kMinInt32, Math.floor(now - origin)));
    try {
      const { t, over } = FrameNow(m, duration, elapsed, shown, ends);
      if (t >= 0) Draw(t);
      if (over) {
        Finish(false);
        return;
      }
    } catch (error) {
      Finish(true);
      throw error;
    }
    requestAnimationFrame(Step);
  };

  const handle = {
    finished,
    stop() {
      Finish(true);
    },
  };
  m.live.add(handle);
  try {
    requestAnimationFrame(Step);
  } catch (error) {
    Finish(true);
    throw error;
  }
  return handle;
}

// --- the rest of the API ---------------------------------------------------------------------

// A list of frame times from the module: its FoldfxWebFrameTimes or FoldfxWebConstantRateTimes.
function ListTimes(m, list, duration, fps) {
  CheckLive(m);
  CheckDuration(duration);
  const fpsMessage = `fps must be a whole number from 1 to 1000 (got ${Describe(fps)})`;
  if (!IsInt32(fps)) Fail(fpsMessage);
  const [block, count] = WithBlock(m, 4, (total) => {
    const times = list(duration, fps, total);
    return [times, new Int32Array(m.core.HEAPU8.buffer, total, 1)[0]];
  });
  if (count < 0) Fail(fpsMessage);
  if (block === 0) Fail(`a duration of ${duration} ms at ${fps} fps has ${count} frames, too many to list`);
  return new Int32Array(TakeBlock(m, block, count * 4).buffer);
}

function DefaultParams(m, width, height) {
  CheckLive(m);
  RgbaBytes(m, 'defaultParams', width, height);
  const block = m.core._FoldfxWebDefaultParams(width, height);
  if (block === 0) Fail('out of memory: no room for a parameter string');
  try {
    return CString(m, block);
  } finally {
    m.core._free(block);
  }
}

// The transition as an animated GIF file: the frames a player at fps shows, the last one held
// `hold` ms, with the tools' palette and dither.
function EncodeGif(m, input) {
  CheckLive(m);
  const { from, to, params, duration, fps = 25, hold = 1000 } = ReadOptions('encodeGif', input);
  const [a, b] = ReadPair(m, from, to);
  const fields = ReadParams(m, params);
  CheckDuration(duration);
  const maxFps = m.core._FoldfxWebGifMaxFps();
  if (!IsInt32(fps) || fps < 1 || fps > maxFps) {
    Fail(`fps must be a whole number from 1 to ${maxFps}: GIF delays are whole hundredths (got ${Describe(fps)})`);
  }
  if (!IsInt32(hold) || hold < 0) Fail(`hold must be a whole number of milliseconds from 0 up (got ${Describe(hold)})`);
  const state = OpenTransition(m, a, b, fields, duration);
  try {
    const [block, bytes] = WithBlock(m, 4, (size) => {
      const file = m.core._FoldfxWebGif(state.web, fps, hold, size);
      return [file, new Int32Array(m.core.HEAPU8.buffer, size, 1)[0]];
    });
    if (bytes === -2) Fail(`a duration of ${duration} ms at ${fps} fps has more frames than one GIF takes`);
    if (bytes < 0) Fail(`a GIF is at most 65535 pixels a side (got ${a.width} x ${a.height})`);
    if (block === 0) Fail(`out of memory: no room for a GIF of ${a.width} x ${a.height}`);
    return new Uint8Array(TakeBlock(m, block, bytes).buffer);
  } finally {
    CloseTransition(m, state);
  }
}

function DefaultPicture(m, which, width, height) {
  CheckLive(m);
  if (which !== 'A' && which !== 'B') Fail(`defaultPicture takes "A" or "B" (got ${Describe(which)})`);
  const bytes = RgbaBytes(m, 'defaultPicture', width, height);
  const block = m.core._FoldfxWebDefaultPicture(which === 'A' ? 0 : 1, width, height);
  if (block === 0) Fail(`out of memory: no room for a picture of ${width} x ${height}`);
  return MakePicture(TakeBlock(m, block, bytes), width, height);
}

function FitPicture(m, picture, width, height, fit) {
  CheckLive(m);
  const source = ReadPicture(m, 'picture', picture);
  const bytes = RgbaBytes(m, 'fitPicture', width, height);
  const code = typeof fit === 'string' ? kFits.get(fit) : undefined;
  if (code === undefined) Fail(`fit must be one of ${[...kFits.keys()].join(', ')} (got ${Describe(fit)})`);
  const block = WithBlock(m, source.bytes, (pointer) => {
    CopyIn(m, source, pointer);
    return m.core._FoldfxWebFit(pointer, source.bytes, source.width, source.height, code, width, height);
  });
  if (block === 0) Fail(`out of memory: no room to fit a picture to ${width} x ${height}`);
  return MakePicture(TakeBlock(m, block, bytes), width, height);
}

function Dispose(m) {
  if (m.disposed) return;
  for (const item of [...m.live]) {
    if (item.stop) item.stop();
    else CloseTransition(m, item);
  }
  m.cached = null;
  m.disposed = true;
}

export async function loadFoldfx() {
  const core = await createFoldfxCore();
  // live: transitions and plays still holding memory, ended by dispose().
  const m = { core, layout: ReadLayout(core), live: new Set(), cached: null, disposed: false };
  return {
    version: CString(m, core._FoldfxVersionString()),
    parseParams(text) {
      CheckLive(m);
      const [fold, shade, left, top, width, height, mode] = ParseParams(m, text);
      return { fold: kSides[fold], shade: kSides[shade], left, top, width, height, mode: kModes[mode] };
    },
    composeFrame: (input) => ComposeFrame(m, input),
    transition: (input) => Transition(m, input),
    play: (canvas, options) => Play(m, canvas, options),
    frameTimes: (duration, fps) => ListTimes(m, core._FoldfxWebFrameTimes, duration, fps),
    constantRateTimes: (duration, fps) => ListTimes(m, core._FoldfxWebConstantRateTimes, duration, fps),
    defaultParams: (width, height) => DefaultParams(m, width, height),
    encodeGif: (input) => EncodeGif(m, input),
    defaultPicture: (which = 'A', width = 320, height = 200) => DefaultPicture(m, which, width, height),
    fitPicture: (picture, width, height, fit = 'cover') => FitPicture(m, picture, width, height, fit),
    memoryInUse: () => core._FoldfxWebHeapInUse(),
    dispose: () => Dispose(m),
  };
}
