// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//   node bench/web.mjs SITE WEB_BUILD CHROMIUM RUNS GOLDEN FLOOR

import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../tests/web/browsers.mjs';
import { serve } from '../tests/web/server.mjs';

const [site, build, executable, runsArgument, golden, floor] = process.argv.slice(2);
const runs = Number(runsArgument);
const runner = fileURLToPath(new URL('../cmake/toolchains/wasi-run.mjs', import.meta.url));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const ms = (value) => value.toFixed(1);
const range = (values) =>
  `median ${ms(median(values))} ms (${ms(Math.min(...values))} to ${ms(Math.max(...values))})`;
const gzipped = (bytes) =>
  spawnSync('gzip', ['-9nc'], { input: bytes, maxBuffer: 1 << 26 }).stdout.length;

const trace = JSON.stringify(readFileSync(golden, 'utf8'));
// The least a page of the same shape costs: an HTML file, a stylesheet and a module script
// that write the trace and mark it as the page does, at the frame after.
const files = {
  'index.html': `<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>the floor page</title>
  <link rel="stylesheet" href="floor.css">
  <script type="module" src="floor.js"></script>
</head>
<body><pre id="stdout"></pre></body>
</html>
`,
  'floor.css': 'pre { font-family: ui-monospace, monospace; }\n',
  'floor.js': `document.getElementById('stdout').textContent = ${trace};
new Promise((resolve) => {
  requestAnimationFrame(() => resolve());
  setTimeout(resolve, 250);
}).then(() => performance.mark('choochoo-text'));
`,
};
rmSync(floor, { recursive: true, force: true });
mkdirSync(floor, { recursive: true });
for (const [path, text] of Object.entries(files)) {
  writeFileSync(join(floor, path), text);
}

// In bytes a second: 1.6 Mbps.
const throttled = { latency: 150, download: 200_000, upload: 200_000 };
const ways = {
  'as served here': { gzip: false },
  'throttled, as it is': { gzip: false, network: throttled },
  'throttled, gzip -9': { gzip: true, network: throttled },
};
const loads = [];
for (const [way, { gzip, network }] of Object.entries(ways)) {
  for (const [name, root] of Object.entries({ page: site, floor })) {
    loads.push({ way, name, network, server: await serve(root, { gzip }), times: [] });
  }
}
const browser = await launch(build, 'chromium', executable);
try {
  for (let run = 0; run < runs; run++) {
    // Each round from the next, so that none is always first.
    for (const i of loads.keys()) {
      const load = loads[(i + run) % loads.length];
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      if (load.network) {
        await page.emulateNetworkConditions(load.network);
      }
      await page.goto(load.server.url);
      await page.waitForFunction(() => performance.getEntriesByName('choochoo-text').length, {
        timeout: 30_000,
      });
      if (load.name === 'page') {
        const state = await page.$eval('#status', (status) => status.dataset.state);
        if (state !== 'exited') {
          throw new Error(`the page failed: ${await page.$eval('#status', (s) => s.textContent)}`);
        }
      }
      load.times.push(
        await page.evaluate(() => performance.getEntriesByName('choochoo-text')[0].startTime),
      );
      await context.close();
    }
  }
} finally {
  await browser.close();
}
await Promise.all(loads.map(({ server }) => server.close()));

const row = (mark, name, bytes, gzipBytes) =>
  console.log(
    `  ${mark} ${name.padEnd(36)} ${String(bytes).padStart(8)} ${String(gzipBytes).padStart(8)}`,
  );
const loaded = new Set(loads[0].server.served.map((path) => path.slice(1) || 'index.html'));
const sizes = readdirSync(site, { recursive: true })
  .sort()
  .filter((path) => statSync(join(site, path)).isFile())
  .map((path) => {
    const bytes = readFileSync(join(site, path));
    return [path, bytes.length, gzipped(bytes)];
  });
const total = (column) => sizes.reduce((sum, size) => sum + size[column], 0);
console.log("the site's files, bytes and gzip -9'd (* loaded by the page):");
for (const [path, bytes, gzipBytes] of sizes) {
  row(loaded.has(path) ? '*' : ' ', path, bytes, gzipBytes);
}
row(' ', `${sizes.length} files`, total(1), total(2));

const node = { runner: [], bare: [] };
const commands = { runner: [runner, join(site, 'choochoo.wasm')], bare: ['-e', '0'] };
for (let run = 0; run < runs; run++) {
  for (const name of run % 2 ? ['bare', 'runner'] : ['runner', 'bare']) {
    const start = process.hrtime.bigint();
    const { status } = spawnSync(process.execPath, commands[name], { stdio: 'ignore' });
    node[name].push(Number(process.hrtime.bigint() - start) / 1e6);
    if (status !== 0) {
      throw new Error(`node ${commands[name].join(' ')} exited ${status}`);
    }
  }
}

console.log(`from navigation to the whole trace on screen, ${runs} loads of each, in turn:`);
for (const way of Object.keys(ways)) {
  const [page, floorPage] = loads.filter((load) => load.way === way).map((load) => load.times);
  const under = ' '.repeat(way.length);
  console.log(`  ${way}: the page ${range(page)}`);
  console.log(`  ${under}  the floor ${range(floorPage)}`);
  console.log(`  ${under}  the page ${(median(page) / median(floorPage)).toFixed(2)}x the floor`);
}
console.log(`wall time, ${runs} runs of each, in turn:`);
console.log(`  node wasi-run.mjs choochoo.wasm: ${range(node.runner)}`);
console.log(`  node -e 0:                       ${range(node.bare)}`);
