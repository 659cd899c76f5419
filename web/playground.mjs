// The playground page: the fold on the built-in pictures or the visitor's own, with its
// parameters, duration and paused time kept in the address so that a link shows the same frame.
import { loadFoldfx } from './foldfx.mjs';

const $ = (id) => document.getElementById(id);
const kSides = ['top', 'right', 'bottom', 'left'];
const kFits = ['stretch', 'contain', 'cover'];
const kModeNames = { same: 'same side', opposite: 'opposite side', adjacent: 'adjacent side' };
// Larger pictures of the visitor's are scaled down to fit this, keeping their aspect ratio.
const kMaxStage = { width: 1920, height: 1080 };
const kMaxBuiltin = 4096;
const kMaxDuration = 600000;
const kDefaults = { width: 640, height: 400, duration: 800, fit: 'cover' };

const canvas = $('stage');
const context = canvas.getContext('2d');
let fx = null;

const state = {
  params: { fold: 'top', shade: 'bottom', left: 0, top: 0, width: kDefaults.width, height: kDefaults.height },
  duration: kDefaults.duration,
  t: 0,
  fit: kDefaults.fit,
  size: { width: kDefaults.width, height: kDefaults.height },  // of the built-in pictures
  slots: { from: null, to: null },  // the visitor's pictures, { name, image }; null is built-in
  pictures: null,  // { from, to } at the stage's size
  playing: null,   // the handle of a running play
};

function ParamString(p) {
  return `${p.fold},${p.shade},${p.left},${p.top},${p.width},${p.height}`;
}

function WholeNumber(text, low, high) {
  if (text === null || !/^-?\d+$/.test(text.trim())) return null;
  const value = Number(text);
  return value >= low && value <= high ? value : null;
}

function ShowStatus(message) {
  $('status').textContent = message;
}

// --- the address ---------------------------------------------------------------------------

function ReadAddress() {
  const query = new URLSearchParams(location.search);
  const size = /^(\d+)x(\d+)$/.exec(query.get('size') ?? '');
  if (size) {
    const width = WholeNumber(size[1], 1, kMaxBuiltin);
    const height = WholeNumber(size[2], 1, kMaxBuiltin);
    if (width !== null && height !== null) state.size = { width, height };
  }
  state.params = { ...state.params, left: 0, top: 0, ...state.size };
  if (query.has('p')) {
    const { fold, shade, left, top, width, height } = fx.parseParams(query.get('p'));
    state.params = { fold, shade, left, top, width, height };
  }
  state.duration = WholeNumber(query.get('d'), 1, kMaxDuration) ?? kDefaults.duration;
  state.t = Math.min(WholeNumber(query.get('t'), 0, kMaxDuration) ?? 0, state.duration);
  if (kFits.includes(query.get('fit'))) state.fit = query.get('fit');
}

function WriteAddress() {
  const query = new URLSearchParams();
  query.set('p', ParamString(state.params));
  query.set('d', String(state.duration));
  if (!state.playing) query.set('t', String(state.t));
  query.set('size', `${state.size.width}x${state.size.height}`);
  if (state.fit !== kDefaults.fit) query.set('fit', state.fit);
  // Commas stay readable: the parameter string is meant to be copied from the address too.
  history.replaceState(null, '', `?${query.toString().replaceAll('%2C', ',')}`);
}

// --- pictures ------------------------------------------------------------------------------

function StageSize() {
  const user = state.slots.from ?? state.slots.to;
  return user ? { width: user.image.width, height: user.image.height } : state.size;
}

function BuildPictures() {
  const { width, height } = StageSize();
  const Picture = (slot, which) => {
    const user = state.slots[slot];
    if (!user) return fx.defaultPicture(which, width, height);
    if (user.image.width === width && user.image.height === height) return user.image;
    return fx.fitPicture(user.image, width, height, state.fit);
  };
  const before = state.pictures ? { width: state.pictures.from.width, height: state.pictures.from.height } : null;
  state.pictures = { from: Picture('from', 'A'), to: Picture('to', 'B') };
  canvas.width = width;
  canvas.height = height;
  return !before || before.width !== width || before.height !== height;
}

async function Decode(file) {
  const bitmap = await createImageBitmap(file);
  const scale = Math.min(1, kMaxStage.width / bitmap.width, kMaxStage.height / bitmap.height);
  const width = Math.max(1, Math.round(bitmap.width * scale));
  const height = Math.max(1, Math.round(bitmap.height * scale));
  const scratch = document.createElement('canvas');
  scratch.width = bitmap.width;
  scratch.height = bitmap.height;
  const drawing = scratch.getContext('2d', { willReadFrequently: true });
  drawing.drawImage(bitmap, 0, 0);
  bitmap.close();
  const image = drawing.getImageData(0, 0, scratch.width, scratch.height);
  // Scaled down by the same resampler as the fitting, so a large photo stays smooth.
  return scale < 1 ? fx.fitPicture(image, width, height, 'stretch') : image;
}

async function TakeFiles(files, slots) {
  const pictures = [...files].filter((file) => file.type.startsWith('image/') || file.type === '');
  if (pictures.length === 0) return;
  Stop();
  try {
    for (let i = 0; i < slots.length && i < pictures.length; ++i) {
      state.slots[slots[i]] = { name: pictures[i].name, image: await Decode(pictures[i]) };
    }
    ShowStatus('');
  } catch (error) {
    ShowStatus(`That file could not be read as a picture (${error.message}).`);
    return;
  }
  Rebuild();
}

function Rebuild() {
  const wasWhole = IsWhole();
  if (BuildPictures() && (wasWhole || !Overlaps())) {
    state.params = { ...state.params, left: 0, top: 0, ...StageSize() };
  }
  Show();
}

function IsWhole() {
  const size = state.pictures ? StageSize() : state.size;
  const p = state.params;
  return p.left === 0 && p.top === 0 && p.width === size.width && p.height === size.height;
}

function Overlaps() {
  const { width, height } = StageSize();
  const p = state.params;
  return p.left < width && p.top < height && p.left + p.width > 0 && p.top + p.height > 0;
}

// --- drawing -------------------------------------------------------------------------------

function Draw() {
  try {
    const frame = fx.composeFrame({ ...state.pictures, params: ParamString(state.params),
                                    duration: state.duration, t: state.t });
    context.putImageData(frame, 0, 0);
    ShowStatus('');
  } catch (error) {
    ShowStatus(error.message);
  }
}

function ShowTime(t) {
  $('scrub').value = String(t);
  $('time').value = `${t} ms`;
}

function ShowOutline() {
  const outline = $('outline');
  const { width, height } = StageSize();
  const p = state.params;
  outline.hidden = state.playing !== null || IsWhole();
  outline.style.left = `${(p.left / width) * 100}%`;
  outline.style.top = `${(p.top / height) * 100}%`;
  outline.style.width = `${(p.width / width) * 100}%`;
  outline.style.height = `${(p.height / height) * 100}%`;
}

// Puts the state into the controls, the address and the canvas.
function Show() {
  const p = state.params;
  for (const name of ['fold', 'shade', 'left', 'top', 'width', 'height']) $(name).value = String(p[name]);
  $('duration').value = String(state.duration);
  $('fit').value = state.fit;
  $('size-width').value = String(state.size.width);
  $('size-height').value = String(state.size.height);
  $('source-from').textContent = state.slots.from ? state.slots.from.name : 'built-in A';
  $('source-to').textContent = state.slots.to ? state.slots.to.name : 'built-in B';
  const text = ParamString(p);
  $('params').textContent = text;
  $('mode').value = kModeNames[fx.parseParams(text).mode];
  $('note-duration').textContent = String(state.duration);
  $('scrub').max = String(state.duration);
  $('play').textContent = state.playing ? 'Pause' : 'Play';
  ShowTime(state.t);
  ShowOutline();
  WriteAddress();
  if (!state.playing) Draw();
}

// --- playing -------------------------------------------------------------------------------

function Play() {
  if (state.playing) return;
  const startAt = state.t >= state.duration ? 0 : state.t;
  try {
    const handle = fx.play(canvas, { ...state.pictures, params: ParamString(state.params),
                                     duration: state.duration, startAt, onFrame: ShowTime });
    state.playing = handle;
    handle.finished.then(({ t }) => {
      if (state.playing !== handle) return;
      state.playing = null;
      if (t >= 0) state.t = t;
      Show();
    });
  } catch (error) {
    ShowStatus(error.message);
  }
  Show();
}

function Stop() {
  const handle = state.playing;
  if (!handle) return;
  state.playing = null;
  handle.stop();
  state.t = Number($('scrub').value);
}

function Toggle() {
  if (state.playing) {
    Stop();
    Show();
  } else {
    Play();
  }
}

function Seek(t) {
  Stop();
  state.t = Math.max(0, Math.min(state.duration, t));
  Show();
}

// --- input ---------------------------------------------------------------------------------

function OnControls(event) {
  Stop();
  const id = event.target.id;
  if (id === 'fold' || id === 'shade') state.params[id] = $(id).value;
  if (['left', 'top', 'width', 'height'].includes(id)) {
    const value = WholeNumber($(id).value, -2147483648, 2147483647);
    if (value !== null) state.params[id] = value;
  }
  if (id === 'duration') {
    const value = WholeNumber($(id).value, 1, kMaxDuration);
    if (value !== null) {
      state.t = Math.round((state.t * value) / state.duration);
      state.duration = value;
    }
  }
  if (id === 'fit') {
    state.fit = $(id).value;
    Rebuild();
    return;
  }
  if (id === 'size-width' || id === 'size-height') {
    const width = WholeNumber($('size-width').value, 1, kMaxBuiltin);
    const height = WholeNumber($('size-height').value, 1, kMaxBuiltin);
    if (width !== null && height !== null) {
      const wasWhole = IsWhole();
      state.size = { width, height };
      if (BuildPictures() && wasWhole) state.params = { ...state.params, left: 0, top: 0, width, height };
    }
  }
  Show();
}

function PicturePoint(event) {
  const box = canvas.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) * canvas.width) / box.width);
  const y = Math.floor(((event.clientY - box.top) * canvas.height) / box.height);
  return { x: Math.max(0, Math.min(canvas.width - 1, x)), y: Math.max(0, Math.min(canvas.height - 1, y)) };
}

let drag = null;

function OnPointerDown(event) {
  if (event.button !== 0) return;
  Stop();
  drag = PicturePoint(event);
  canvas.setPointerCapture(event.pointerId);
}

function OnPointerMove(event) {
  if (!drag) return;
  const at = PicturePoint(event);
  const left = Math.min(drag.x, at.x);
  const top = Math.min(drag.y, at.y);
  state.params = { ...state.params, left, top, width: Math.abs(at.x - drag.x) + 1,
                   height: Math.abs(at.y - drag.y) + 1 };
  for (const name of ['left', 'top', 'width', 'height']) $(name).value = String(state.params[name]);
  ShowOutline();
}

function OnPointerUp() {
  if (!drag) return;
  drag = null;
  Show();
}

function OnKey(event) {
  const tag = event.target.tagName;
  if (tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA' || event.ctrlKey || event.metaKey ||
      event.altKey) {
    return;
  }
  const step = event.shiftKey ? 10 : 1;
  const moves = {
    ArrowLeft: () => Seek(state.t - step),
    ArrowRight: () => Seek(state.t + step),
    Home: () => Seek(0),
    End: () => Seek(state.duration),
    ' ': Toggle,
  };
  const move = moves[event.key];
  if (!move) return;
  event.preventDefault();
  move();
}

function AcceptDrops(element, slots) {
  element.addEventListener('dragover', (event) => {
    event.preventDefault();
    element.classList.add('dragover');
  });
  element.addEventListener('dragleave', () => element.classList.remove('dragover'));
  element.addEventListener('drop', (event) => {
    event.preventDefault();
    element.classList.remove('dragover');
    const files = event.dataTransfer.files;
    TakeFiles(files, slots.length > 1 && files.length === 1 ? ['to'] : slots);
  });
}

async function Start() {
  try {
    fx = await loadFoldfx();
  } catch (error) {
    ShowStatus(`The WebAssembly module could not be loaded: ${error.message}`);
    return;
  }
  ReadAddress();
  BuildPictures();
  $('controls').addEventListener('input', OnControls);
  $('controls').addEventListener('submit', (event) => event.preventDefault());
  $('scrub').addEventListener('input', () => Seek(Number($('scrub').value)));
  $('play').addEventListener('click', Toggle);
  $('whole').addEventListener('click', () => {
    Stop();
    state.params = { ...state.params, left: 0, top: 0, ...StageSize() };
    Show();
  });
  $('builtin').addEventListener('click', () => {
    Stop();
    state.slots = { from: null, to: null };
    Rebuild();
  });
  $('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(ParamString(state.params));
      ShowStatus('');
    } catch {
      ShowStatus('The clipboard is not available here: select the string and copy it.');
    }
  });
  $('file-from').addEventListener('change', (event) => TakeFiles(event.target.files, ['from']));
  $('file-to').addEventListener('change', (event) => TakeFiles(event.target.files, ['to']));
  AcceptDrops($('frame'), ['from', 'to']);
  AcceptDrops($('slot-from'), ['from']);
  AcceptDrops($('slot-to'), ['to']);
  canvas.addEventListener('pointerdown', OnPointerDown);
  canvas.addEventListener('pointermove', OnPointerMove);
  canvas.addEventListener('pointerup', OnPointerUp);
  canvas.addEventListener('pointercancel', OnPointerUp);
  document.addEventListener('keydown', OnKey);
  Show();
  document.documentElement.dataset.ready = 'true';
}

Start();
