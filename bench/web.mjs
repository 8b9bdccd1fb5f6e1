// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// The web page's figures, for bench/web: what the page loads, in bytes and gzip -9'd; how long
// it takes, from navigation, to have the whole trace on screen as text (its performance mark
// choochoo-text) and drawn in the terminal (choochoo-drawn), beside a floor page served the
// same way: an HTML file, one stylesheet and one module script of its own that writes the same
// lines into a <pre> and marks choochoo-text as the page does; and, to show what xterm costs
// on its own, the same with xterm drawing the lines in a terminal (choochoo-drawn). The three
// are loaded in turn, RUNS times each, each load in a fresh context of headless Chromium, and
// the medians compared. Then the Node.js runner's wall time for the same module beside that of
// node -e 0, in turn too.
//
//   node bench/web.mjs SITE WEB_BUILD CHROMIUM RUNS GOLDEN FLOORS
//
// FLOORS is the folder the floor pages are written to.

import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../tests/web/browsers.mjs';
import { serve } from '../tests/web/server.mjs';

const [site, build, executable, runsArgument, golden, floor] = process.argv.slice(2);
const runs = Number(runsArgument);
const runner = fileURLToPath(new URL('../cmake/toolchains/wasi-run.mjs', import.meta.url));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const range = (values) =>
  `median ${median(values).toFixed(1)} ms (${Math.min(...values).toFixed(1)} to ${Math.max(
    ...values,
  ).toFixed(1)})`;
const gzipped = (bytes) =>
  spawnSync('gzip', ['-9nc'], { input: bytes, maxBuffer: 1 << 26 }).stdout.length;

// The floor page, and beside it the same with xterm in the place of the <pre>: what xterm
// costs on its own. Their frame wait is the page's own: the mark is taken at the frame after
// the trace is written.
const trace = JSON.stringify(readFileSync(golden, 'utf8'));
const frame = `new Promise((resolve) => {
  requestAnimationFrame(() => resolve());
  setTimeout(resolve, 250);
})`;
const html = (head, body) => `<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>the floor page</title>
  ${head}
</head>
<body>${body}</body>
</html>
`;
const floors = {
  floor: {
    'index.html': html(
      '<link rel="stylesheet" href="floor.css">\n  <script type="module" src="floor.js"></script>',
      '<pre id="stdout"></pre>',
    ),
    'floor.css': 'pre { font-family: ui-monospace, monospace; }\n',
    'floor.js': `document.getElementById('stdout').textContent = ${trace};
${frame}.then(() => performance.mark('choochoo-text'));
`,
  },
  xterm: {
    'index.html': html(
      '<link rel="stylesheet" href="lib/xterm/xterm.css">\n  <script type="module" src="floor.js"></script>',
      '<div id="terminal"></div>',
    ),
    'floor.js': `import { Terminal } from './lib/xterm/xterm.mjs';
const terminal = new Terminal({ convertEol: true, disableStdin: true, rows: 24, cols: 48 });
terminal.open(document.getElementById('terminal'));
terminal.write(${trace}, () => ${frame}.then(() => performance.mark('choochoo-drawn')));
`,
    'lib/xterm/xterm.css': readFileSync(join(site, 'lib/xterm/xterm.css')),
    'lib/xterm/xterm.mjs': readFileSync(join(site, 'lib/xterm/xterm.mjs')),
  },
};
rmSync(floor, { recursive: true, force: true });
for (const [name, files] of Object.entries(floors)) {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(floor, name, path)), { recursive: true });
    writeFileSync(join(floor, name, path), text);
  }
}

const pages = {
  page: await serve(site),
  floor: await serve(join(floor, 'floor')),
  xterm: await serve(join(floor, 'xterm')),
};
const browser = await launch(build, 'chromium', executable);
const times = { page: { text: [], drawn: [] }, floor: { text: [] }, xterm: { drawn: [] } };
try {
  for (let run = 0; run < runs; run++) {
    // In turn, each round starting from the next.
    const names = Object.keys(pages);
    const order = names.map((_, i) => names[(i + run) % names.length]);
    for (const name of order) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.goto(pages[name].url);
      const marks = Object.keys(times[name]).map((mark) => `choochoo-${mark}`);
      await page.waitForFunction(
        (marks) => marks.every((mark) => performance.getEntriesByName(mark).length),
        { timeout: 20_000 },
        marks,
      );
      if (name === 'page') {
        const state = await page.$eval('#status', (status) => status.dataset.state);
        if (state === 'failed') {
          throw new Error(`the page failed: ${await page.$eval('#status', (s) => s.textContent)}`);
        }
      }
      const at = await page.evaluate(
        (marks) => marks.map((mark) => performance.getEntriesByName(mark)[0].startTime),
        marks,
      );
      Object.values(times[name]).forEach((list, i) => list.push(at[i]));
      await context.close();
    }
  }
} finally {
  await browser.close();
}
await Promise.all(Object.values(pages).map((server) => server.close()));

// What the page loaded, the last time.
const files = new Map();
for (const { path, body } of pages.page.served) {
  files.set(path, body);
}
let raw = 0;
let compressed = 0;
const rows = [];
for (const [path, body] of [...files].sort()) {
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

const ratio = (a, b) => (median(a) / median(b)).toFixed(2);
console.log(`from navigation, ${runs} loads of each, in turn:`);
console.log(`  the whole trace on screen as text: the page ${range(times.page.text)}`);
console.log(`                                     the floor ${range(times.floor.text)}`);
console.log(
  `                                     the page ${ratio(times.page.text, times.floor.text)}x the floor`,
);
console.log(`  the trace drawn in the terminal:   the page ${range(times.page.drawn)}`);
console.log(
  `                                     the page ${ratio(times.page.drawn, times.floor.text)}x the floor's text`,
);
console.log(`                                     xterm alone ${range(times.xterm.drawn)}`);
console.log(
  `                                     xterm alone ${ratio(times.xterm.drawn, times.floor.text)}x the floor's text`,
);
console.log(`wall time, ${runs} runs of each, in turn:`);
console.log(`  node wasi-run.mjs choochoo.wasm: ${range(node.runner)}`);
console.log(`  node -e 0:                       ${range(node.bare)}`);
