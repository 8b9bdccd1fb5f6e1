// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// The web page in headless Chromium, driven by playwright-core, served by server.mjs from the
// site the build put together. Started by run.mjs, which passes the settings it names.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { serve } from './server.mjs';

const { CHOOCHOO_SITE: site, CHOOCHOO_WEB_BUILD: build, CHOOCHOO_WEB_OUT: out } = process.env;
const { chromium } = createRequire(join(build, 'package.json'))('playwright-core');
const golden = readFileSync(process.env.GOLDEN, 'utf8');
const goldenLines = golden.replace(/\n$/, '').split('\n');

// What every file the page loads may weigh together, each compressed with gzip -9.
const budget = 180_000;

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.CHOOCHOO_CHROMIUM,
    headless: true,
    timeout: 60_000,
    // The browser asks nothing of the network but what the page asks.
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
});
after(() => browser?.close());

// Opens url in a fresh context and waits until the page has run the program or given up.
// Requests off the page's origin are recorded and refused.
async function open(url) {
  const context = await browser.newContext({ viewport: { width: 960, height: 720 } });
  const page = await context.newPage();
  const origin = new URL(url).origin;
  const seen = { requests: [], foreign: [], responses: [], errors: [] };
  await context.route('**/*', (route) => {
    const requested = route.request().url();
    if (new URL(requested).origin === origin) {
      return route.continue();
    }
    seen.foreign.push(requested);
    return route.abort();
  });
  page.on('request', (request) => seen.requests.push(request.url()));
  page.on('response', (response) => seen.responses.push(response));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      seen.errors.push(`console: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => seen.errors.push(`page: ${error.message}`));
  await page.goto(url);
  await settled(page);
  return { page, seen, close: () => context.close() };
}

async function settled(page) {
  await page.waitForSelector('#status:is([data-state="exited"], [data-state="failed"])', {
    timeout: 20_000,
  });
}

// What the page shows: the status, the text of both streams, and the terminal's rows as
// drawn, their ends trimmed and the empty rows after the last left out.
async function shown(page) {
  return page.evaluate(() => {
    const status = document.getElementById('status');
    const rows = [...document.querySelectorAll('.xterm-rows > div')].map((row) =>
      row.textContent.replace(/\u00a0/g, ' ').trimEnd(),
    );
    while (rows.length && rows.at(-1) === '') {
      rows.pop();
    }
    return {
      state: status.dataset.state,
      exitStatus: status.dataset.exitStatus,
      status: status.textContent,
      stdout: document.getElementById('stdout').textContent,
      stdoutRendered: document.getElementById('stdout').innerText,
      stderr: document.getElementById('stderr').textContent,
      rows,
    };
  });
}

// What selecting the whole of an element and copying it gives.
function selected(page, selector) {
  return page.evaluate((selector) => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelector(selector));
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    return selection.toString();
  }, selector);
}

function gzipped(bytes) {
  const { status, stdout, error } = spawnSync('gzip', ['-9nc'], {
    input: bytes,
    maxBuffer: 1 << 26,
  });
  assert.equal(status, 0, `gzip -9: ${error?.message ?? 'failed'}`);
  return stdout.length;
}

function assertGolden(page) {
  assert.equal(page.state, 'exited', page.status);
  assert.equal(page.exitStatus, '0', page.status);
  assert.equal(page.stdout, golden, 'the text of standard output');
  assert.equal(page.stdoutRendered, golden, 'the text as rendered');
  assert.deepEqual(page.rows, goldenLines, "the terminal's rows");
  assert.equal(page.stderr, '');
}

describe('the page served as a static site', () => {
  const servers = [];
  const start = async (options) => {
    const server = await serve(site, options);
    servers.push(server);
    return server;
  };
  after(() => Promise.all(servers.map((server) => server.close())));

  test('shows the golden trace, exits 0, loads nothing from elsewhere and fits the budget', async () => {
    const server = await start();
    const { page, seen, close } = await open(server.url);
    try {
      assert.deepEqual(seen.foreign, [], "requests off the page's origin");
      const result = await shown(page);
      assertGolden(result);
      assert.match(result.status, /^Exited with status 0\.$/);
      await page.screenshot({ path: join(out, 'page.png'), fullPage: true });
      // A browser copies a <pre> without the line feed that ends its text: the 22 lines.
      assert.deepEqual(
        (await selected(page, '#stdout')).split('\n'),
        goldenLines,
        'select-and-copy of the text',
      );
      // What a screen reader is given: the browser's accessibility tree holds the trace as one
      // text, exactly.
      const cdp = await page.context().newCDPSession(page);
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      const texts = nodes
        .filter((node) => node.role?.value === 'StaticText')
        .map((node) => node.name?.value);
      assert.ok(texts.includes(golden), `the accessibility tree's texts: ${JSON.stringify(texts)}`);
      assert.equal(await page.getByRole('status').textContent(), result.status);
      assert.equal(
        await page.getByRole('button', { name: 'Run again' }).getAttribute('aria-disabled'),
        'false',
      );
      assert.deepEqual(seen.errors, [], 'console errors');

      let raw = 0;
      let compressed = 0;
      const failed = [];
      for (const response of seen.responses) {
        if (response.status() >= 400) {
          failed.push(`${response.status()} ${response.url()}`);
          continue;
        }
        const body = await response.body();
        raw += body.length;
        compressed += gzipped(body);
      }
      assert.deepEqual(failed, [], 'requests that failed');
      console.log(
        `the page loads ${seen.responses.length} files: ${raw} bytes, ${compressed} gzipped`,
      );
      assert.ok(compressed <= budget, `${compressed} bytes gzipped, over the budget of ${budget}`);
      assert.ok(
        seen.requests.some((url) => url.endsWith('/choochoo.wasm')),
        'the module was loaded',
      );
    } finally {
      await close();
    }
  });

  const streams = [
    ['ENOSPC', 'No space left on device'],
    ['EIO', 'I/O error'],
  ];
  for (const [errno, message] of streams) {
    test(`a standard output failing with ${errno}: the diagnostic, exit status 1`, async () => {
      const server = await start();
      const { page, close } = await open(`${server.url}?stdout=${errno}`);
      try {
        const result = await shown(page);
        const diagnostic = `choochoo: write error: ${message}`;
        assert.equal(result.state, 'exited', result.status);
        assert.equal(result.exitStatus, '1', result.status);
        assert.match(result.status, /^Exited with status 1\b/);
        assert.equal(result.stderr, `${diagnostic}\n`);
        assert.equal(result.stdout, '');
        assert.deepEqual(result.rows, [diagnostic]);
      } finally {
        await close();
      }
    });
  }

  test('runs again, a fresh instance each time, and never two runs at once', async () => {
    const server = await start();
    const { page, seen, close } = await open(server.url);
    try {
      const again = async (how) => {
        await page.evaluate(() => {
          document.getElementById('status').dataset.state = '';
        });
        await how();
        await settled(page);
        assertGolden(await shown(page));
      };
      const button = page.getByRole('button', { name: 'Run again' });
      await again(() => button.click());
      // Two clicks in one task: the second comes while the first run waits for its instance.
      await again(() =>
        page.evaluate(() => {
          const button = document.getElementById('run');
          button.click();
          button.click();
        }),
      );
      await again(() => button.dblclick());
      // From the keyboard, the focus staying on the button.
      await button.focus();
      await again(() => page.keyboard.press('Enter'));
      assert.equal(await page.evaluate(() => document.activeElement.id), 'run');
      assert.deepEqual(seen.errors, []);
      assert.equal(
        seen.requests.filter((url) => url.endsWith('/choochoo.wasm')).length,
        1,
        'the module fetched once, and compiled once',
      );
    } finally {
      await close();
    }
  });

  const servings = [
    ['from a sub-path', { prefix: '/trains/choo choo/' }, /^Exited with status 0\.$/],
    [
      'from a sub-path, .wasm as application/octet-stream',
      { prefix: '/trains/', wasmType: 'application/octet-stream' },
      /^Exited with status 0 \(served as application\/octet-stream, not application\/wasm: compiled from its bytes\)\.$/,
    ],
  ];
  for (const [name, options, status] of servings) {
    test(`served ${name}`, async () => {
      const server = await start(options);
      const { page, seen, close } = await open(server.url);
      try {
        const result = await shown(page);
        assertGolden(result);
        assert.match(result.status, status);
        const outside = seen.requests.filter((url) => !url.startsWith(server.url));
        assert.deepEqual(outside, [], "requests outside the page's folder");
      } finally {
        await close();
      }
    });
  }

  const failures = [
    [
      'the module missing',
      { replace: { 'choochoo.wasm': { status: 404 } } },
      /^choochoo\.wasm could not be fetched: 404 Not Found$/,
    ],
    [
      'the module not a module',
      { replace: { 'choochoo.wasm': { body: 'choo choo\n' } } },
      /^choochoo\.wasm is not a module this browser can load: .+/,
    ],
    [
      'a library missing',
      { replace: { 'lib/xterm/xterm.mjs': { status: 404 } } },
      /could not be loaded/,
    ],
    [
      "the page's script failing",
      { replace: { 'main.js': { body: 'throw new Error("derailed");\n' } } },
      /^The page failed: .*derailed/,
    ],
  ];
  for (const [name, options, status] of failures) {
    test(`says so, and never hangs, with ${name}`, async () => {
      const server = await start(options);
      const { page, close } = await open(server.url);
      try {
        const result = await shown(page);
        assert.equal(result.state, 'failed', result.status);
        assert.match(result.status, status);
      } finally {
        await close();
      }
    });
  }

  test('opened from a file: says it needs a web server, and how to start one', async () => {
    const { page, close } = await open(pathToFileURL(join(site, 'index.html')).href);
    try {
      const result = await shown(page);
      assert.equal(result.state, 'failed');
      assert.match(result.status, /needs a web server/);
      assert.match(result.status, /python3 -m http\.server/);
    } finally {
      await close();
    }
  });
});
