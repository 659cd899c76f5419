// What the web tests share: where the builds are, the browser, the native reference program,
// and the pictures the frames are made of.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const kRepo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// The wasm preset's page and module, and the dev preset's native reference program.
export const kWebDir = process.env.FOLDFX_WEB_DIR ?? path.join(kRepo, 'build/wasm/web');
export const kReference = process.env.FOLDFX_FRAME_REFERENCE ??
  path.join(kRepo, 'build/dev/tests/web/foldfx-frame-reference');
// The dev preset's foldfx-preview, whose GIFs the playground's downloads are compared with.
export const kPreview = process.env.FOLDFX_PREVIEW ?? path.join(kRepo, 'build/dev/tools/foldfx-preview');
export const kChromium = process.env.FOLDFX_CHROMIUM ?? '/usr/bin/chromium';

// What is missing for the tests to run, or null.
export function MissingBuild() {
  if (!existsSync(path.join(kWebDir, 'foldfx-core.mjs'))) {
    return `no WebAssembly build in ${kWebDir} (cmake --preset wasm && cmake --build --preset wasm)`;
  }
  if (!existsSync(kReference)) return `no native reference program at ${kReference} (the dev preset builds it)`;
  return null;
}

// Debian's Chromium, headless, touching nothing outside this machine. Returns { browser } or
// { reason } when it cannot start.
export async function LaunchBrowser() {
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (error) {
    return { reason: `playwright-core is not installed (npm ci in tests/web): ${error.message}` };
  }
  if (!existsSync(kChromium)) return { reason: `no browser at ${kChromium} (apt-get install chromium)` };
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  // Chromium's sandbox refuses to run as root.
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  try {
    const browser = await chromium.launch({ executablePath: kChromium, args, timeout: 30000 });
    return { browser };
  } catch (error) {
    return { reason: `the browser did not start: ${error.message.split('\n')[0]}` };
  }
}

// The native reference program, one command a line (see frame_reference.cpp).
export function StartReference(program = kReference) {
  const child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.resolve(line));
  child.on('exit', (code) => {
    for (const request of waiting.splice(0)) request.reject(new Error(`reference exited (${code})`));
  });
  return {
    async Run(line) {
      const answer = new Promise((resolve, reject) => waiting.push({ resolve, reject }));
      child.stdin.write(`${line}\n`);
      const reply = await answer;
      if (!reply.startsWith('ok')) throw new Error(`reference: ${reply} (for: ${line})`);
      return reply.slice(3);
    },
    Close() {
      child.stdin.end();
      return new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
    },
  };
}

export async function TempDir() {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'foldfx-web-'));
  return { dir, Remove: () => rm(dir, { recursive: true, force: true }) };
}

// Pseudo-random RGBA with random alpha too, so a frame that kept an input's alpha shows.
export function Noise(width, height, seed) {
  const data = new Uint8Array(width * height * 4);
  let x = (seed * 2654435761) >>> 0 || 1;
  for (let i = 0; i < data.length; ++i) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    data[i] = x & 255;
  }
  return data;
}

export function ToRgb(rgba) {
  const rgb = Buffer.alloc((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  return rgb;
}

// Compares an RGBA frame with the native RGB frame: every RGB byte equal, every alpha 255.
// Returns null or a description of the first difference.
export function FrameDifference(rgba, rgb, width) {
  if (rgba.length / 4 !== rgb.length / 3) return `${rgba.length / 4} pixels, expected ${rgb.length / 3}`;
  for (let p = 0; p < rgb.length / 3; ++p) {
    const a = rgba.subarray(p * 4, p * 4 + 4);
    const b = rgb.subarray(p * 3, p * 3 + 3);
    if (a[0] !== b[0] || a[1] !== b[1] || a[2] !== b[2] || a[3] !== 255) {
      return `pixel (${p % width}, ${Math.floor(p / width)}) is ${[...a]}, expected ${[...b]},255`;
    }
  }
  return null;
}
