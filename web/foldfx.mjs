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
// of RGBA (Node has no ImageData; frames come back in that plain shape there).
import createFoldfxCore from './foldfx-core.mjs';

const kSides = ['top', 'right', 'bottom', 'left'];
const kModes = ['same', 'opposite', 'adjacent'];
const kFits = { stretch: 1, contain: 2, cover: 3 };
const kMaxInt32 = 2147483647;
const kMinInt32 = -2147483648;
// The longest side the renderer takes, and a pixel count that keeps RGBA below 2 GiB of memory.
const kMaxSide = 1 << 24;
const kMaxPixels = 1 << 27;

function Fail(message) {
  throw new Error(`foldfx: ${message}`);
}

function Describe(value) {
  if (typeof value === 'string') return JSON.stringify(value.length > 40 ? `${value.slice(0, 40)}...` : value);
  if (value === null || value === undefined || typeof value !== 'object') return String(value);
  return Array.isArray(value) ? 'an array' : 'an object';
}

function IsInt32(value) {
  return Number.isInteger(value) && value >= kMinInt32 && value <= kMaxInt32;
}

function CheckPicture(name, picture) {
  if (picture === null || typeof picture !== 'object') {
    Fail(`${name} must be an ImageData or a { width, height, data } picture (got ${Describe(picture)})`);
  }
  const { width, height, data } = picture;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 ||
      width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    Fail(`${name} has a size of ${width} x ${height}; width and height must be whole numbers from 1 ` +
         `up, at most ${kMaxPixels} pixels in all`);
  }
  if (data === null || typeof data !== 'object' || data.length !== width * height * 4) {
    const got = data && typeof data.length === 'number' ? `${data.length} bytes` : Describe(data);
    Fail(`${name}.data must hold ${width * height * 4} bytes of RGBA for ${width} x ${height} ` +
         `(got ${got})`);
  }
  return picture;
}

function CheckSameSize(from, to) {
  CheckPicture('from', from);
  CheckPicture('to', to);
  if (from.width !== to.width || from.height !== to.height) {
    Fail(`from is ${from.width} x ${from.height} but to is ${to.width} x ${to.height}; the two ` +
         'pictures must have one size (fit one to the other first, e.g. with fitPicture)');
  }
}

function CheckDuration(duration) {
  if (!Number.isInteger(duration) || duration < 1 || duration > kMaxInt32) {
    Fail(`duration must be a whole number of milliseconds from 1 to ${kMaxInt32} ` +
         `(got ${Describe(duration)})`);
  }
}

function CheckTime(t, duration) {
  if (!Number.isInteger(t) || t < 0 || t > duration) {
    Fail(`t must be a whole number of milliseconds in [0, duration] = [0, ${duration}] ` +
         `(got ${Describe(t)})`);
  }
}

function SideIndex(name, value) {
  if (Number.isInteger(value) && value >= 0 && value < 4) return value;
  const index = kSides.indexOf(value);
  if (index < 0) Fail(`params.${name} must be one of ${kSides.join(', ')} (got ${Describe(value)})`);
  return index;
}

// A copy of bytes of the module's memory as the pixels of a picture (slice copies in one go,
// which the typed-array constructor does not).
function Pixels(bytes) {
  return new Uint8ClampedArray(bytes.slice().buffer);
}

// A frame in the environment's own picture type: ImageData where there is one.
function MakePicture(data, width, height) {
  if (typeof ImageData === 'function') return new ImageData(data, width, height);
  return { width, height, data };
}

export async function loadFoldfx() {
  const core = await createFoldfxCore();
  const heap = () => core.HEAPU8;
  const heap32 = () => new Int32Array(core.HEAPU8.buffer);
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  let disposed = false;
  const live = new Set();  // transitions and plays still holding memory, ended by dispose()

  function CString(pointer) {
    const bytes = heap();
    let end = pointer;
    while (bytes[end] !== 0) ++end;
    return decoder.decode(bytes.subarray(pointer, end));
  }

  function Alloc(bytes) {
    const pointer = core._malloc(bytes);
    if (pointer === 0) Fail(`out of memory: ${bytes} bytes could not be allocated`);
    return pointer;
  }

  function CheckLive() {
    if (disposed) Fail('this module was disposed; call loadFoldfx() again');
  }

  function StatusError(status, what) {
    Fail(`${what}: ${CString(core._FoldfxStatusMessage(status))}`);
  }

  function ParseInto(text, pointer) {
    if (typeof text !== 'string') Fail(`params must be a parameter string (got ${Describe(text)})`);
    const bytes = encoder.encode(text);
    const textPointer = Alloc(bytes.length + 1);
    heap().set(bytes, textPointer);
    heap()[textPointer + bytes.length] = 0;
    core._FoldfxParseParams(textPointer, pointer);
    core._free(textPointer);
  }

  function WriteParams(params, pointer) {
    if (typeof params === 'string') {
      ParseInto(params, pointer);
      return;
    }
    if (params === null || typeof params !== 'object') {
      Fail(`params must be a parameter string or the object parseParams gives (got ${Describe(params)})`);
    }
    const fields = [SideIndex('fold', params.fold), SideIndex('shade', params.shade)];
    for (const name of ['left', 'top', 'width', 'height']) {
      if (!IsInt32(params[name])) {
        Fail(`params.${name} must be a 32-bit whole number (got ${Describe(params[name])})`);
      }
      fields.push(params[name]);
    }
    fields.push(0);  // the mode follows from fold and shade
    heap32().set(fields, pointer >> 2);
  }

  function ReadParams(pointer) {
    const [fold, shade, left, top, width, height, mode] = heap32().subarray(pointer >> 2, (pointer >> 2) + 7);
    return { fold: kSides[fold], shade: kSides[shade], left, top, width, height, mode: kModes[mode] };
  }

  // The memory of one transition: both pictures as the API's RGB, the RGB frame and its RGBA copy.
  function OpenTransition(from, to, params, duration) {
    CheckSameSize(from, to);
    CheckDuration(duration);
    const { width, height } = from;
    const pixels = width * height;
    const state = { width, height, duration, transition: 0, memory: [] };
    const Take = (bytes) => {
      const pointer = Alloc(bytes);
      state.memory.push(pointer);
      return pointer;
    };
    try {
      const paramsPointer = Take(28);
      WriteParams(params, paramsPointer);
      state.fromRgb = Take(pixels * 3);
      state.toRgb = Take(pixels * 3);
      state.rgb = Take(pixels * 3);
      state.rgba = Take(pixels * 4);
      state.Load = (picture, rgb) => {
        heap().set(picture.data, state.rgba);
        return core._FoldfxWebPack(state.rgba, rgb, pixels) !== 0;
      };
      state.Load(from, state.fromRgb);
      state.Load(to, state.toRgb);
      const out = Take(4);
      const status = core._FoldfxWebCreate(paramsPointer, duration, state.fromRgb, state.toRgb, width,
                                           height, out);
      if (status !== 0) StatusError(status, 'the transition could not be created');
      state.transition = heap32()[out >> 2];
      state.params = paramsPointer;
    } catch (error) {
      CloseTransition(state);
      throw error;
    }
    // Composes the frame for t into state.rgba; returns the RGBA bytes as a view of the module's
    // memory, valid until the next call into the module.
    state.Compose = (t) => {
      CheckTime(t, duration);
      const status = core._FoldfxWebCompose(state.transition, t, state.rgb, state.rgba, width, height);
      if (status !== 0) StatusError(status, `the frame at t = ${t} could not be composed`);
      return heap().subarray(state.rgba, state.rgba + pixels * 4);
    };
    live.add(state);
    return state;
  }

  function CloseTransition(state) {
    if (state.transition) core._FoldfxDestroy(state.transition);
    state.transition = 0;
    for (const pointer of state.memory) core._free(pointer);
    state.memory = [];
    live.delete(state);
  }

  // composeFrame keeps the last transition: scrubbing through one pair of pictures allocates
  // nothing after the first frame, and new pictures or parameters make a new transition.
  let cached = null;

  function SameParams(state, params) {
    const scratch = Alloc(28);
    try {
      WriteParams(params, scratch);
      const a = heap32().subarray(scratch >> 2, (scratch >> 2) + 6);
      const b = heap32().subarray(state.params >> 2, (state.params >> 2) + 6);
      return a.every((value, i) => value === b[i]);
    } finally {
      core._free(scratch);
    }
  }

  function ComposeFrame({ from, to, params, duration, t } = {}) {
    CheckLive();
    CheckSameSize(from, to);
    CheckDuration(duration);
    CheckTime(t, duration);
    if (cached && (cached.width !== from.width || cached.height !== from.height ||
                   cached.duration !== duration || !SameParams(cached, params))) {
      CloseTransition(cached);
      cached = null;
    }
    if (cached) {
      // The pictures are read again: a change in their bytes makes a new transition.
      const changedFrom = cached.Load(from, cached.fromRgb);
      const changedTo = cached.Load(to, cached.toRgb);
      if (changedFrom || changedTo) {
        CloseTransition(cached);
        cached = null;
      }
    }
    if (!cached) cached = OpenTransition(from, to, params, duration);
    const rgba = cached.Compose(t);
    return MakePicture(Pixels(rgba), cached.width, cached.height);
  }

  function Transition({ from, to, params, duration } = {}) {
    CheckLive();
    const state = OpenTransition(from, to, params, duration);
    return {
      width: state.width,
      height: state.height,
      duration: state.duration,
      // into: a picture of this size to write the frame into instead of a new one (saves the
      // allocation of a frame when drawing many).
      compose(t, into) {
        CheckLive();
        if (!state.transition) Fail('this transition was disposed');
        if (into !== undefined) {
          CheckPicture('into', into);
          if (into.width !== state.width || into.height !== state.height) {
            Fail(`into is ${into.width} x ${into.height} but the transition is ${state.width} x ${state.height}`);
          }
          into.data.set(state.Compose(t));
          return into;
        }
        return MakePicture(Pixels(state.Compose(t)), state.width, state.height);
      },
      dispose() {
        CloseTransition(state);
      },
    };
  }

  function Play(canvas, { from, to, params, duration, startAt = 0, onFrame } = {}) {
    CheckLive();
    if (!canvas || typeof canvas.getContext !== 'function') {
      Fail(`play needs a canvas element (got ${Describe(canvas)})`);
    }
    if (typeof requestAnimationFrame !== 'function') Fail('play needs requestAnimationFrame (a page)');
    CheckDuration(duration);
    if (!Number.isInteger(startAt) || startAt < 0 || startAt > duration) {
      Fail(`startAt must be a whole number of milliseconds in [0, ${duration}] (got ${Describe(startAt)})`);
    }
    if (onFrame !== undefined && typeof onFrame !== 'function') Fail('onFrame must be a function');
    const state = OpenTransition(from, to, params, duration);
    const { width, height } = state;
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const context = canvas.getContext('2d');
    const half = Math.floor(duration / 2);
    let image = null;
    let origin = null;
    let shown = -1;
    let ended = false;
    let settle;
    const finished = new Promise((resolve) => { settle = resolve; });

    const Finish = (stopped) => {
      if (ended) return;
      ended = true;
      CloseTransition(state);
      live.delete(handle);
      settle({ t: shown, stopped });
    };

    const Draw = (t) => {
      const rgba = state.Compose(t);
      // An ImageData over the module's memory avoids a copy; memory growth replaces the buffer.
      if (!image || image.data.buffer !== rgba.buffer) {
        image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width,
                              height);
      }
      context.putImageData(image, 0, 0);
      shown = t;
      if (onFrame) onFrame(t);
    };

    // The plug-in's loop: each new elapsed millisecond gets a frame, except exactly half the
    // duration; once the elapsed time reaches the duration the frame at d ends the play.
    const Step = (now) => {
      if (ended) return;
      if (origin === null) origin = now - startAt;
      const elapsed = Math.max(0, Math.floor(now - origin));
      try {
        if (elapsed >= duration) {
          Draw(duration);
          Finish(false);
          return;
        }
        if (elapsed !== shown && elapsed !== half) Draw(elapsed);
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
    live.add(handle);
    requestAnimationFrame(Step);
    return handle;
  }

  function Allocated(bytes, fill) {
    const pointer = Alloc(bytes);
    try {
      fill(pointer);
      return Pixels(heap().subarray(pointer, pointer + bytes));
    } finally {
      core._free(pointer);
    }
  }

  function CheckSize(what, width, height) {
    if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 ||
        width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
      Fail(`${what}: ${Describe(width)} x ${Describe(height)} is not a size; width and height ` +
           `must be whole numbers from 1 up, at most ${kMaxPixels} pixels in all`);
    }
  }

  return {
    version: CString(core._FoldfxVersionString()),

    parseParams(text) {
      CheckLive();
      const pointer = Alloc(28);
      try {
        ParseInto(text, pointer);
        return ReadParams(pointer);
      } finally {
        core._free(pointer);
      }
    },

    composeFrame: ComposeFrame,
    transition: Transition,
    play: Play,

    frameTimes(duration, fps) {
      CheckLive();
      CheckDuration(duration);
      if (!Number.isInteger(fps) || fps < 1 || fps > 1000) {
        Fail(`fps must be a whole number from 1 to 1000 (got ${Describe(fps)})`);
      }
      const count = core._FoldfxWebFrameTimes(duration, fps, 0, 0);
      if (count < 0) Fail(`a duration of ${duration} ms at ${fps} fps has too many frames to list`);
      const bytes = Allocated(count * 4, (pointer) => core._FoldfxWebFrameTimes(duration, fps, pointer, count));
      return new Int32Array(bytes.buffer);
    },

    defaultPicture(which = 'A', width = 320, height = 200) {
      CheckLive();
      if (which !== 'A' && which !== 'B') Fail(`defaultPicture takes "A" or "B" (got ${Describe(which)})`);
      CheckSize('defaultPicture', width, height);
      const index = which === 'A' ? 0 : 1;
      const data = Allocated(width * height * 4, (pointer) => core._FoldfxWebDefaultPicture(index, width, height, pointer));
      return MakePicture(data, width, height);
    },

    fitPicture(picture, width, height, fit = 'cover') {
      CheckLive();
      CheckPicture('picture', picture);
      CheckSize('fitPicture', width, height);
      if (!(fit in kFits)) Fail(`fit must be one of ${Object.keys(kFits).join(', ')} (got ${Describe(fit)})`);
      const source = Alloc(picture.data.length);
      try {
        heap().set(picture.data, source);
        const data = Allocated(width * height * 4, (pointer) =>
          core._FoldfxWebFit(source, picture.width, picture.height, kFits[fit], width, height, pointer));
        return MakePicture(data, width, height);
      } finally {
        core._free(source);
      }
    },

    dispose() {
      if (disposed) return;
      for (const item of [...live]) {
        if (item.stop) item.stop();
        else CloseTransition(item);
      }
      cached = null;
      disposed = true;
    },
  };
}
