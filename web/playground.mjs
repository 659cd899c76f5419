// The playground page: the fold on the built-in pictures or the visitor's own, with its
// parameters, duration and paused time kept in the address so that a link shows the same frame.
import { loadFoldfx } from './foldfx.mjs';

const $ = (id) => document.getElementById(id);
const kSides = ['top', 'right', 'bottom', 'left'];
const kFits = ['stretch', 'contain', 'cover'];
const kModeNames = { same: 'same side', opposite: 'opposite side', adjacent: 'adjacent side' };
// Larger pictures of the visitor's are scaled down to fit this, keeping their aspect ratio.
const kMaxStage = { width: 1920, height: 1080 };
// The downloads: a GIF at 25 fps, its last frame held a second; a WebM at a video's usual rate.
const kGif = { fps: 25, hold: 1000 };
const kWebmFps = 30;
// The gallery's previews: this wide (or tall, for a tall picture), and a pause between loops.
const kThumb = 96;
const kThumbPause = 700;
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
  // The visitor's pictures, { name, bytes, image, original: { width, height } } with image at
  // most kMaxStage; null is built-in.
  slots: { from: null, to: null },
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

function SizeText({ width, height }) {
  return `${width}×${height}`;
}

function ByteText(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(0)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

// The rectangle that folds the whole of a width x height picture, as the module writes it.
function WholeRect(width, height) {
  const { left, top, width: w, height: h } = fx.parseParams(fx.defaultParams(width, height));
  return { left, top, width: w, height: h };
}

// x of a size `from` scaled to a size `to`, rounded to the nearest whole number, halves up
// (in whole numbers: exact for any 32-bit x).
function ScaleEdge(x, from, to) {
  return Math.floor((2 * x * to + from) / (2 * from));
}

// The rectangle scaled from one picture size to another: each edge scaled and rounded, the
// width and height those of the rounded edges, so neighbouring rectangles stay neighbours.
function ScaleRect(p, from, to) {
  const left = ScaleEdge(p.left, from.width, to.width);
  const top = ScaleEdge(p.top, from.height, to.height);
  return { ...p, left, top, width: ScaleEdge(p.left + p.width, from.width, to.width) - left,
           height: ScaleEdge(p.top + p.height, from.height, to.height) - top };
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
  state.params = { ...state.params, ...WholeRect(state.size.width, state.size.height) };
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
  const original = { width: bitmap.width, height: bitmap.height };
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
  return { original, image: scale < 1 ? fx.fitPicture(image, width, height, 'stretch') : image };
}

// Reads the files into the slots, in order; a file that is no picture stops it with a message
// and leaves the slots as they were.
async function TakeFiles(files, slots) {
  const list = [...files].slice(0, slots.length);
  if (list.length === 0) return;
  Stop();
  const taken = {};
  for (const [i, file] of list.entries()) {
    // Some systems give no type for a picture; the decoder is the judge then.
    if (file.type !== '' && !file.type.startsWith('image/')) {
      ShowStatus(`${file.name} is not a picture (${file.type}): choose a PNG, JPEG, WebP or GIF file.`);
      return;
    }
    try {
      taken[slots[i]] = { name: file.name, bytes: file.size, ...await Decode(file) };
    } catch {
      ShowStatus(`${file.name} could not be read as a picture: this browser does not decode it, ` +
                 'or the file is damaged.');
      return;
    }
  }
  ShowStatus('');
  Object.assign(state.slots, taken);
  BuildPictures();
  // New pictures start from the whole of the picture: a rectangle for the last ones means little.
  state.params = { ...state.params, ...WholeRect(StageSize().width, StageSize().height) };
  Show();
}

function Rebuild() {
  const wasWhole = IsWhole();
  if (BuildPictures() && (wasWhole || !Overlaps())) {
    state.params = { ...state.params, ...WholeRect(StageSize().width, StageSize().height) };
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
  ShowPictures();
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
  ShowGallery();
}

// What is loaded, at what size it is shown, and the string for the pictures' own size.
function ShowPictures() {
  for (const [slot, builtin] of [['from', 'built-in A'], ['to', 'built-in B']]) {
    const user = state.slots[slot];
    $(`source-${slot}`).textContent = user ? user.name : builtin;
    $(`source-${slot}`).title = user ? user.name : '';
    $(`detail-${slot}`).textContent = user ? `${SizeText(user.original)}, ${ByteText(user.bytes)}`
                                           : `${SizeText(state.size)}, drawn here`;
    $(`slot-${slot}`).classList.toggle('loaded', user !== null);
  }
  const stage = StageSize();
  const lead = state.slots.from ?? state.slots.to;
  const scaled = lead && (lead.original.width !== stage.width || lead.original.height !== stage.height);
  const other = state.slots.from && state.slots.to ? state.slots.to : null;
  const fitted = other && (other.image.width !== stage.width || other.image.height !== stage.height);
  let shown = `Shown at ${SizeText(stage)}`;
  if (scaled) shown += `, scaled from ${SizeText(lead.original)}; the string is for this size`;
  if (fitted) shown += `. “To” is fitted to it by ${state.fit}`;
  $('shown').textContent = `${shown}.`;
  $('real').hidden = !scaled;
  $('real-note').hidden = !scaled;
  if (scaled) {
    $('real-size').textContent = SizeText(lead.original);
    $('params-real').textContent = ParamString(ScaleRect(state.params, stage, lead.original));
  }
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

// --- downloads -----------------------------------------------------------------------------

function FileName(extension) {
  return `foldfx-${ParamString(state.params).replaceAll(',', '_')}-${state.duration}ms.${extension}`;
}

function Save(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has its own reference by now; the address is only dropped later to be safe.
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// Runs a download's work with the buttons off and a word on what is going on; one at a time.
// work gives { blob, name, frames }, frames left out where the page does not know them.
async function Making(what, work) {
  Stop();
  Show();
  const buttons = [$('download-gif'), $('download-webm')];
  const enabled = buttons.map((button) => !button.disabled);
  for (const button of buttons) button.disabled = true;
  $('download-note').textContent = `Making the ${what}…`;
  // Lets the page show that before the work holds the thread.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  try {
    const { blob, name, frames } = await work();
    Save(blob, name);
    const count = frames === undefined ? '' : `${frames} frames, `;
    $('download-note').textContent = `${name}: ${count}${ByteText(blob.size)}`;
  } catch (error) {
    $('download-note').textContent = '';
    ShowStatus(`The ${what} could not be made: ${error.message}`);
  } finally {
    buttons.forEach((button, i) => { button.disabled = !enabled[i]; });
  }
}

function DownloadGif() {
  return Making('GIF', async () => {
    const bytes = fx.encodeGif({ ...state.pictures, params: ParamString(state.params),
                                 duration: state.duration, ...kGif });
    return { blob: new Blob([bytes], { type: 'image/gif' }), name: FileName('gif') };
  });
}

function DownloadWebm() {
  return Making('WebM', async () => {
    const { width, height } = StageSize();
    const times = fx.constantRateTimes(state.duration, kWebmFps);
    const chunks = await EncodeVp8(width, height, times, kWebmFps);
    const blob = new Blob([MuxWebm(chunks, width, height, (times.length * 1000) / kWebmFps)],
                          { type: 'video/webm' });
    return { blob, name: FileName('webm'), frames: chunks.length };
  });
}

// The frames of the slots, composed by the module, as VP8 chunks { data, key, ms } with their
// slot's time: slot k starts at k / fps s. A key frame each second keeps the clusters short.
async function EncodeVp8(width, height, times, fps) {
  const config = { codec: 'vp8', width, height, framerate: fps,
                   bitrate: Math.max(500000, width * height * fps * 0.2) };
  if (!(await VideoEncoder.isConfigSupported(config)).supported) {
    throw new Error(`this browser does not encode VP8 at ${SizeText({ width, height })}`);
  }
  const chunks = [];
  let failure = null;
  let wake = null;  // ends a wait for the queue, when a chunk left it or the encoder failed
  const encoder = new VideoEncoder({
    output: (chunk) => {
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      chunks.push({ data, key: chunk.type === 'key', ms: Math.round(chunk.timestamp / 1000) });
    },
    error: (error) => {
      failure = error;
      wake?.();
    },
  });
  // Browsers without the dequeue event are asked again on the next task.
  const Dequeued = () => new Promise((resolve) => {
    wake = resolve;
    if ('ondequeue' in encoder) encoder.addEventListener('dequeue', resolve, { once: true });
    else setTimeout(resolve, 0);
  });
  const transition = fx.transition({ ...state.pictures, params: ParamString(state.params),
                                     duration: state.duration });
  try {
    encoder.configure(config);
    const frame = new ImageData(width, height);
    for (const [k, t] of times.entries()) {
      if (failure) break;
      transition.compose(t, frame);
      const video = new VideoFrame(frame.data, {
        format: 'RGBA', codedWidth: width, codedHeight: height,
        timestamp: Math.round((k * 1e6) / fps), duration: Math.round(1e6 / fps) });
      encoder.encode(video, { keyFrame: k % fps === 0 });
      video.close();
      // Holds the queue short, so a long transition does not pile up frames in memory.
      while (encoder.encodeQueueSize > 4 && !failure) await Dequeued();
    }
    if (!failure) await encoder.flush();
  } finally {
    transition.dispose();
    if (encoder.state !== 'closed') encoder.close();
  }
  if (failure) throw failure;
  return chunks;
}

// --- a WebM file, written by its element IDs (Matroska's EBML) -------------------------------

function EbmlId(id) {
  const bytes = [];
  for (let v = id; v > 0; v = Math.floor(v / 256)) bytes.unshift(v % 256);
  return bytes;
}

// A size as an EBML variable-length number: the fewest bytes that hold it.
function EbmlSize(size) {
  let length = 1;
  while (size >= 2 ** (7 * length) - 1) ++length;
  const bytes = [];
  for (let i = 0, v = size; i < length; ++i, v = Math.floor(v / 256)) bytes.unshift(v % 256);
  bytes[0] |= 0x80 >> (length - 1);
  return bytes;
}

// An element: its payload is bytes, an array of elements, a whole number, text, or { float }.
function Ebml(id, payload) {
  let body;
  if (payload instanceof Uint8Array) {
    body = payload;
  } else if (Array.isArray(payload)) {
    body = Concat(payload);
  } else if (typeof payload === 'number') {
    const bytes = [];
    for (let v = payload; bytes.length === 0 || v > 0; v = Math.floor(v / 256)) bytes.unshift(v % 256);
    body = Uint8Array.from(bytes);
  } else if (typeof payload === 'string') {
    body = new TextEncoder().encode(payload);
  } else {
    body = new Uint8Array(8);
    new DataView(body.buffer).setFloat64(0, payload.float);
  }
  return Concat([Uint8Array.from([...EbmlId(id), ...EbmlSize(body.length)]), body]);
}

function Concat(parts) {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// One video track of VP8 chunks; a cluster for each key frame, so a block's time relative to its
// cluster stays within the 16 bits a block has.
function MuxWebm(chunks, width, height, durationMs) {
  const clusters = [];
  let cluster = null;
  for (const chunk of chunks) {
    if (chunk.key || !cluster) {
      cluster = { ms: chunk.ms, blocks: [] };
      clusters.push(cluster);
    }
    const relative = chunk.ms - cluster.ms;
    const head = Uint8Array.from([0x81, (relative >> 8) & 0xff, relative & 0xff, chunk.key ? 0x80 : 0]);
    cluster.blocks.push(Ebml(0xa3, Concat([head, chunk.data])));
  }
  return Concat([
    Ebml(0x1a45dfa3, [Ebml(0x4286, 1), Ebml(0x42f7, 1), Ebml(0x42f2, 4), Ebml(0x42f3, 8),
                      Ebml(0x4282, 'webm'), Ebml(0x4287, 2), Ebml(0x4285, 2)]),
    Ebml(0x18538067, [
      Ebml(0x1549a966, [Ebml(0x2ad7b1, 1000000), Ebml(0x4489, { float: durationMs }),
                        Ebml(0x4d80, 'foldfx playground'), Ebml(0x5741, 'foldfx playground')]),
      Ebml(0x1654ae6b, [Ebml(0xae, [Ebml(0xd7, 1), Ebml(0x73c5, 1), Ebml(0x83, 1), Ebml(0x86, 'V_VP8'),
                                    Ebml(0xe0, [Ebml(0xb0, width), Ebml(0xba, height)])])]),
      ...clusters.map((c) => Ebml(0x1f43b675, [Ebml(0xe7, c.ms), ...c.blocks])),
    ]),
  ]);
}

// --- the gallery -----------------------------------------------------------------------------
// Sixteen small previews, one for each fold and shade side, each played by the module on small
// copies of the pictures while the gallery is on screen.

// key: what the previews show now (null: to be decided again); thumbs: the small pictures, made
// again only for new pictures.
const gallery = { tiles: [], key: null, thumbs: null, visible: false, generation: 0 };

function MakeGallery() {
  for (const fold of kSides) {
    for (const shade of kSides) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'tile';
      button.dataset.fold = fold;
      button.dataset.shade = shade;
      button.title = `fold ${fold}, shade ${shade}`;
      const canvas = document.createElement('canvas');
      const label = document.createElement('span');
      label.textContent = `${fold} · ${shade}`;
      button.append(canvas, label);
      button.addEventListener('click', () => {
        Stop();
        state.params = { ...state.params, fold, shade };
        Show();
      });
      $('gallery').append(button);
      gallery.tiles.push({ button, canvas, fold, shade, play: null });
    }
  }
  new IntersectionObserver((entries) => {
    gallery.visible = entries.at(-1).isIntersecting;
    gallery.key = null;  // shown again, or stopped
    ShowGallery();
  }).observe($('gallery'));
}

function StopGallery() {
  ++gallery.generation;
  for (const tile of gallery.tiles) {
    tile.play?.stop();
    tile.play = null;
  }
  $('gallery').dataset.live = 'false';
}

// Marks the chosen tile, and (re)starts the previews when what they show has changed.
function ShowGallery() {
  for (const tile of gallery.tiles) {
    const chosen = tile.fold === state.params.fold && tile.shade === state.params.shade;
    tile.button.setAttribute('aria-pressed', String(chosen));
  }
  const stage = StageSize();
  const p = state.params;
  const key = gallery.visible ? [state.pictures.from, state.pictures.to, p.left, p.top, p.width,
                                 p.height, state.duration] : [];
  const shown = gallery.key;
  if (shown && key.length === shown.length && key.every((v, i) => v === shown[i])) return;
  gallery.key = key;
  StopGallery();
  if (!gallery.visible) return;
  $('gallery').dataset.live = 'true';  // the previews play
  const { from, to } = state.pictures;
  if (gallery.thumbs?.source.from !== from || gallery.thumbs?.source.to !== to) {
    const scale = kThumb / Math.max(stage.width, stage.height);
    const width = Math.max(1, Math.round(stage.width * scale));
    const height = Math.max(1, Math.round(stage.height * scale));
    gallery.thumbs = { source: { from, to }, from: fx.fitPicture(from, width, height, 'stretch'),
                       to: fx.fitPicture(to, width, height, 'stretch') };
  }
  const thumbs = gallery.thumbs;
  const rect = ScaleRect(p, stage, thumbs.from);
  const generation = gallery.generation;
  for (const tile of gallery.tiles) {
    const Loop = () => {
      if (generation !== gallery.generation) return;
      try {
        tile.play = fx.play(tile.canvas, { from: thumbs.from, to: thumbs.to, duration: state.duration,
                                           params: { ...rect, fold: tile.fold, shade: tile.shade } });
      } catch {
        return;  // the stage's own frame says what is wrong
      }
      tile.play.finished.then(({ stopped }) => {
        if (!stopped) setTimeout(Loop, kThumbPause);
      });
    };
    Loop();
  }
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
      if (BuildPictures() && wasWhole) state.params = { ...state.params, ...WholeRect(width, height) };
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
    state.params = { ...state.params, ...WholeRect(StageSize().width, StageSize().height) };
    Show();
  });
  $('builtin').addEventListener('click', () => {
    Stop();
    state.slots = { from: null, to: null };
    BuildPictures();
    state.params = { ...state.params, ...WholeRect(state.size.width, state.size.height) };
    Show();
  });
  const Copy = async (id) => {
    try {
      await navigator.clipboard.writeText($(id).textContent);
      ShowStatus('');
    } catch {
      ShowStatus('The clipboard is not available here: select the string and copy it.');
    }
  };
  $('copy').addEventListener('click', () => Copy('params'));
  $('copy-real').addEventListener('click', () => Copy('params-real'));
  $('download-gif').addEventListener('click', DownloadGif);
  $('download-webm').addEventListener('click', DownloadWebm);
  if (typeof VideoEncoder !== 'function' || typeof VideoFrame !== 'function') {
    $('download-webm').disabled = true;
    $('download-webm').title = 'This browser has no video encoder for pages (WebCodecs)';
  }
  MakeGallery();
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
