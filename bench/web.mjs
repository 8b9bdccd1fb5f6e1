// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// The web page's figures, for bench/web: what the page loads, in bytes and gzip -9'd, and the
// time from navigation to the last line drawn (the page's performance mark choochoo-drawn),
// the median of RUNS loads, each in a fresh context of headless Chromium; beside it the
// wall time of the Node.js runner running the same module, the median of RUNS runs.
//
//   node bench/web.mjs SITE WEB_BUILD CHROMIUM RUNS

import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../tests/web/server.mjs';

const [site, build, executablePath, runsArgument] = process.argv.slice(2);
const runs = Number(runsArgument);
const { chromium } = createRequire(resolve(build, 'package.json'))('playwright-core');
const runner = fileURLToPath(new URL('../cmake/toolchains/wasi-run.mjs', import.meta.url));
const median = (values) => values.sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const gzipped = (bytes) =>
  spawnSync('gzip', ['-9nc'], { input: bytes, maxBuffer: 1 << 26 }).stdout.length;

const server = await serve(site);
const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: [
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
});
const drawn = [];
const files = new Map();
try {
  for (let run = 0; run < runs; run++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    page.on('response', (response) => files.set(new URL(response.url()).pathname, response));
    await page.goto(server.url);
    await page.waitForSelector('#status:is([data-state="exited"], [data-state="failed"])');
    const state = await page.evaluate(() => document.getElementById('status').dataset.state);
    if (state !== 'exited') {
      throw new Error(`the page failed: ${await page.textContent('#status')}`);
    }
    drawn.push(
      await page.evaluate(() => performance.getEntriesByName('choochoo-drawn')[0].startTime),
    );
    if (run === runs - 1) {
      let raw = 0;
      let compressed = 0;
      const rows = [];
      for (const [path, response] of [...files].sort()) {
        const body = await response.body();
        raw += body.length;
        compressed += gzipped(body);
        rows.push(
          `  ${path.padEnd(36)} ${String(body.length).padStart(8)} ${String(gzipped(body)).padStart(8)}`,
        );
      }
      console.log(`files the page loads (${files.size}), bytes and gzip -9'd:`);
      console.log(rows.join('\n'));
      console.log(
        `  ${'together'.padEnd(36)} ${String(raw).padStart(8)} ${String(compressed).padStart(8)}`,
      );
    }
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}

const node = [];
for (let run = 0; run < runs; run++) {
  const start = process.hrtime.bigint();
  const { status } = spawnSync(process.execPath, [runner, join(site, 'choochoo.wasm')], {
    stdio: 'ignore',
  });
  node.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (status !== 0) {
    throw new Error(`the runner exited ${status}`);
  }
}
console.log(
  `navigation to the last line drawn, median of ${runs}: ${median(drawn).toFixed(1)} ms` +
    ` (${Math.min(...drawn).toFixed(1)} to ${Math.max(...drawn).toFixed(1)})`,
);
console.log(
  `node wasi-run.mjs choochoo.wasm, wall time, median of ${runs}: ${median(node).toFixed(1)} ms` +
    ` (${Math.min(...node).toFixed(1)} to ${Math.max(...node).toFixed(1)})`,
);
