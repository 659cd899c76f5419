// Takes the README's picture of the playground from headless Chromium: the page paused mid-fold
// on the built-in pictures. `node tests/web/screenshot.mjs [out.png]` (docs/playground.png).
import path from 'node:path';

import { StartStaticServer } from './static_server.mjs';
import { kRepo, kWebDir, LaunchBrowser, MissingBuild } from './support.mjs';

const out = process.argv[2] ?? path.join(kRepo, 'docs/playground.png');
const missing = MissingBuild();
const { browser, reason } = missing ? { reason: missing } : await LaunchBrowser();
if (!browser) {
  console.log(`SKIPPED: screenshot: ${reason}`);
  process.exit(1);
}
const server = await StartStaticServer(kWebDir);
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
  await page.goto(`${server.address}index.html?p=top,bottom,80,50,480,300&d=800&t=260&size=640x400`);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  await page.screenshot({ path: out, fullPage: true });
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  await server.close();
}
