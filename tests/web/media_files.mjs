// Readers for the files the playground downloads, written from the formats' specifications so
// a test sees what a viewer would: a GIF decoded frame by frame onto its canvas, and the video
// frames of a WebM file found by walking its EBML elements.

// A GIF89a file: { width, height, loops, delays (hundredths), canvases (RGB after each frame) }.
// Throws on a file that is not well formed.
export function ReadGif(bytes) {
  const b = bytes;
  let at = 0;
  const U16 = (i) => b[i] | (b[i + 1] << 8);
  const Need = (n) => {
    if (at + n > b.length) throw new Error(`GIF ends early at byte ${at}`);
  };
  Need(13);
  if (String.fromCharCode(...b.subarray(0, 6)) !== 'GIF89a') throw new Error('no GIF89a header');
  const width = U16(6);
  const height = U16(8);
  const flags = b[10];
  at = 13;
  let palette = null;
  if (flags & 0x80) {
    const entries = 2 << (flags & 7);
    Need(entries * 3);
    palette = b.subarray(at, at + entries * 3);
    at += entries * 3;
  }
  const SubBlocks = () => {
    const parts = [];
    for (;;) {
      Need(1);
      const n = b[at++];
      if (n === 0) break;
      Need(n);
      parts.push(b.subarray(at, at + n));
      at += n;
    }
    return Buffer.concat(parts);
  };
  const canvas = new Uint8Array(width * height * 3);
  const out = { width, height, loops: false, delays: [], canvases: [] };
  let delay = 0;
  let disposal = 0;
  for (;;) {
    Need(1);
    const kind = b[at++];
    if (kind === 0x3b) break;
    if (kind === 0x21) {
      Need(1);
      const label = b[at++];
      const data = SubBlocks();
      if (label === 0xf9) {
        disposal = (data[0] >> 2) & 7;
        delay = data[1] | (data[2] << 8);
      }
      if (label === 0xff && data.subarray(0, 11).toString('latin1') === 'NETSCAPE2.0') out.loops = true;
      continue;
    }
    if (kind !== 0x2c) throw new Error(`unknown block 0x${kind.toString(16)} at byte ${at - 1}`);
    Need(10);
    const [left, top, w, h] = [U16(at), U16(at + 2), U16(at + 4), U16(at + 6)];
    const local = b[at + 8];
    at += 9;
    if (left + w > width || top + h > height) throw new Error('a frame lies outside the screen');
    let colours = palette;
    if (local & 0x80) {
      const entries = 2 << (local & 7);
      colours = b.subarray(at, at + entries * 3);
      at += entries * 3;
    }
    if (local & 0x40) throw new Error('interlaced frames are not read');
    if (!colours) throw new Error('a frame without a colour table');
    const minSize = b[at++];
    const indices = DecodeLzw(SubBlocks(), minSize, w * h);
    for (let i = 0; i < w * h; ++i) {
      const p = ((top + Math.floor(i / w)) * width + left + (i % w)) * 3;
      canvas.set(colours.subarray(indices[i] * 3, indices[i] * 3 + 3), p);
    }
    if (disposal > 1) throw new Error(`disposal ${disposal} is not read`);
    out.delays.push(delay);
    out.canvases.push(canvas.slice());
  }
  return out;
}

function DecodeLzw(data, minSize, pixels) {
  const clear = 1 << minSize;
  const end = clear + 1;
  const prefix = new Int32Array(4096).fill(-1);
  const suffix = new Uint8Array(4096);
  const first = new Uint8Array(4096);
  for (let i = 0; i < clear; ++i) suffix[i] = first[i] = i;
  const out = new Uint8Array(pixels);
  const stack = new Uint8Array(4096);
  let written = 0;
  let size = minSize + 1;
  let next = end + 1;
  let previous = -1;
  let bits = 0;
  let count = 0;
  let at = 0;
  const Put = (value) => {
    if (written >= pixels) throw new Error('more pixels than the frame holds');
    out[written++] = value;
  };
  for (;;) {
    while (count < size) {
      if (at >= data.length) throw new Error('LZW data ends without the end code');
      bits |= data[at++] << count;
      count += 8;
    }
    const code = bits & ((1 << size) - 1);
    bits >>>= size;
    count -= size;
    if (code === clear) {
      size = minSize + 1;
      next = end + 1;
      previous = -1;
      continue;
    }
    if (code === end) break;
    const known = code < next && code !== end && code !== clear;
    if (!known && (code !== next || previous < 0)) throw new Error(`bad LZW code ${code}`);
    // The string of the code (for the code about to be made: the previous string and its first
    // byte), walked from its end.
    let depth = 0;
    for (let c = known ? code : previous; ; c = prefix[c]) {
      stack[depth++] = suffix[c];
      if (c < clear) break;
    }
    while (depth > 0) Put(stack[--depth]);
    if (!known) Put(first[previous]);
    if (previous >= 0 && next < 4096) {
      prefix[next] = previous;
      suffix[next] = known ? first[code] : first[previous];
      first[next] = first[previous];
      if (++next === 1 << size && size < 12) ++size;
    }
    previous = code;
  }
  if (written !== pixels) throw new Error(`${written} pixels in a frame of ${pixels}`);
  return out;
}

// The elements of a WebM file that say what it holds: { docType, codec, width, height, frames }
// with frames [{ ms, key, data }] in file order, ms the block's time (cluster time plus the
// block's own). Throws on a file whose elements do not nest.
export function ReadWebm(bytes) {
  const b = bytes;
  const kMasters = new Set([0x1a45dfa3, 0x18538067, 0x1549a966, 0x1654ae6b, 0xae, 0xe0, 0x1f43b675]);
  const out = { docType: null, codec: null, width: 0, height: 0, frames: [] };
  let clusterMs = 0;
  const VarInt = (at, keepMarker) => {
    const first = b[at];
    let length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8 || at + length > b.length) throw new Error(`bad EBML number at byte ${at}`);
    let value = keepMarker ? first : first & (0xff >> length);
    for (let i = 1; i < length; ++i) value = value * 256 + b[at + i];
    return { value, length };
  };
  const UInt = (from, to) => {
    let value = 0;
    for (let i = from; i < to; ++i) value = value * 256 + b[i];
    return value;
  };
  const Walk = (from, to) => {
    let at = from;
    while (at < to) {
      const id = VarInt(at, true);
      const size = VarInt(at + id.length, false);
      const start = at + id.length + size.length;
      const end = start + size.value;
      if (end > to) throw new Error(`element 0x${id.value.toString(16)} at byte ${at} runs past its parent`);
      const text = () => Buffer.from(b.subarray(start, end)).toString('latin1');
      if (kMasters.has(id.value)) Walk(start, end);
      else if (id.value === 0x4282) out.docType = text();
      else if (id.value === 0x86) out.codec = text();
      else if (id.value === 0xb0) out.width = UInt(start, end);
      else if (id.value === 0xba) out.height = UInt(start, end);
      else if (id.value === 0xe7) clusterMs = UInt(start, end);
      else if (id.value === 0xa3) {
        const track = VarInt(start, false);
        const head = start + track.length;
        const relative = (b[head] << 24 >> 16) | b[head + 1];  // a signed 16-bit number
        out.frames.push({ ms: clusterMs + relative, key: (b[head + 2] & 0x80) !== 0,
                          data: b.subarray(head + 3, end) });
      }
      at = end;
    }
  };
  Walk(0, b.length);
  return out;
}
