// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// The web page in one headless browser engine (CHOOCHOO_ENGINE, chromium or firefox, at
// CHOOCHOO_BROWSER), driven by puppeteer-core over WebDriver BiDi, served by server.mjs from
// the site the build put together. Started by run.mjs, once for each engine, which passes the
// settings it names; each case that passes is written to CHOOCHOO_WEB_RESULTS, which run.mjs
// holds against the cases declared.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { launch } from './browsers.mjs';
import { serve } from './server.mjs';

const {
  CHOOCHOO_SITE: site,
  CHOOCHOO_WEB_BUILD: build,
  CHOOCHOO_WEB_OUT: out,
  CHOOCHOO_ENGINE: engine,
  CHOOCHOO_BROWSER: executable,
} = process.env;
const golden = readFileSync(process.env.GOLDEN, 'utf8');
const goldenLines = golden.replace(/\n$/, '').split('\n');
const axeSource = readFileSync(
  createRequire(join(build, 'package.json')).resolve('axe-core/axe.min.js'),
  'utf8',
);

// What every file the page loads may weigh together, each compressed with gzip -9.
const budget = 180_000;
// The widths the page is tried at: a small phone's and up.
const widths = [360, 600, 960, 1280];

// The cases declared, and those passed, for run.mjs.
const cases = { declared: [], passed: [] };
function check(name, body) {
  cases.declared.push(name);
  test(name, async () => {
    await body();
    cases.passed.push(name);
  });
}
after(() => writeFileSync(process.env.CHOOCHOO_WEB_RESULTS, JSON.stringify(cases)));

// A browser for each colour scheme, started when first asked for.
const browsers = {};
const browser = (scheme) => (browsers[scheme] ??= launch(build, engine, executable, scheme));
after(async () => {
  for (const started of Object.values(browsers)) {
    await (await started).close();
  }
});

// Opens url in a fresh context and waits until the page has run the program or given up.
// Requests off the page's origin are recorded and refused.
async function open(url, { width = 960, height = 720, scheme = 'light' } = {}) {
  const context = await (await browser(scheme)).createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width, height });
  const origin = new URL(url).origin;
  const seen = { requests: [], foreign: [], failed: [], errors: [] };
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const requested = request.url();
    seen.requests.push(requested);
    if (new URL(requested).origin === origin) {
      return request.continue();
    }
    seen.foreign.push(requested);
    return request.abort();
  });
  page.on('response', (response) => {
    if (response.status() >= 400) {
      seen.failed.push(`${response.status()} ${response.url()}`);
    }
  });
  page.on('console', (message) => {
    // An error, or a preload the page did not use.
    if (message.type() === 'error' || /preload/i.test(message.text())) {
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
    const rows = [...document.querySelectorAll('#terminal .xterm-rows > div')].map((row) =>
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

// Where the focus is: the button, the terminal (its input, which xterm keeps), a text pane,
// or out of the page's controls.
const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    if (
      !document.hasFocus() ||
      !element ||
      element === document.body ||
      element === document.documentElement
    ) {
      return 'out';
    }
    return element.closest('#terminal') ? 'terminal' : element.id || element.outerHTML;
  });

async function press(page, key, shift = false) {
  if (shift) {
    await page.keyboard.down('Shift');
  }
  await page.keyboard.press(key);
  if (shift) {
    await page.keyboard.up('Shift');
  }
}

// The focus ring a person sees on the part that has the focus (on the terminal, its box,
// since xterm's input is out of sight), in CSS pixels: 0 for none.
const ring = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    const style = getComputedStyle(element.closest('#terminal') ?? element);
    return style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth);
  });

// Where the focus stops at each of presses of Tab (or Shift+Tab), each stop within the page
// showing a focus ring; and the page's parts in the order Tab reaches them.
async function walk(page, presses, shift) {
  const stops = [];
  for (let i = 0; i < presses; i++) {
    await press(page, 'Tab', shift);
    const stop = await focused(page);
    stops.push(stop);
    if (stop !== 'out') {
      assert.ok((await ring(page)) >= 2, `no focus ring to be seen on ${stop}`);
    }
  }
  return stops;
}
const order = ['run', 'terminal', 'stdout', 'stderr'];

// axe-core's WCAG 2.1 A and AA rules on the page as it is: the violations, and the checks it
// could not decide (printed, for a person to look at).
async function axe(page, what) {
  await page.evaluate(axeSource);
  const { violations, incomplete } = await page.evaluate(() =>
    window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
    }),
  );
  const summary = (results) =>
    results.map(({ id, impact, nodes }) => `${id} (${impact}): ${nodes.map((n) => n.target)}`);
  console.log(
    `axe-core, ${what}: ${violations.length} violations; undecided: ${JSON.stringify(
      summary(incomplete),
    )}`,
  );
  assert.deepEqual(summary(violations), [], `axe-core's violations, ${what}`);
}

// Every scroll container whose scrollbar takes room with nothing to scroll, and the page's
// own scrolling across.
const strayScrollbars = (page) =>
  page.evaluate(() => {
    const found = [];
    const name = (element) =>
      element.id ? `#${element.id}` : `${element.localName}.${[...element.classList].join('.')}`;
    for (const element of document.querySelectorAll('body *')) {
      const style = getComputedStyle(element);
      const across =
        element.offsetHeight -
        element.clientHeight -
        parseFloat(style.borderTopWidth) -
        parseFloat(style.borderBottomWidth);
      const down =
        element.offsetWidth -
        element.clientWidth -
        parseFloat(style.borderLeftWidth) -
        parseFloat(style.borderRightWidth);
      if (
        /auto|scroll/.test(style.overflowY) &&
        down >= 2 &&
        element.scrollHeight <= element.clientHeight
      ) {
        found.push(`${name(element)}: an empty scrollbar down it, ${down} px`);
      }
      if (
        /auto|scroll/.test(style.overflowX) &&
        across >= 2 &&
        element.scrollWidth <= element.clientWidth
      ) {
        found.push(`${name(element)}: an empty scrollbar across it, ${across} px`);
      }
    }
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) {
      found.push(`the page scrolls across: ${root.scrollWidth} px in ${root.clientWidth}`);
    }
    return found;
  });

// How wide this browser draws a scrollbar, to know that the check above can see one.
const scrollbarWidth = (page) =>
  page.evaluate(() => {
    const probe = document.createElement('div');
    probe.style.cssText = 'position: absolute; width: 100px; height: 100px; overflow-y: scroll';
    document.body.append(probe);
    const width = probe.offsetWidth - probe.clientWidth;
    probe.remove();
    return width;
  });

// Where the terminal's drawing lies against its box's content, in CSS pixels.
const terminalFit = (page) =>
  page.evaluate(() => {
    const box = document.getElementById('terminal');
    const style = getComputedStyle(box);
    const room = box.getBoundingClientRect();
    const screen = box.querySelector('.xterm-screen').getBoundingClientRect();
    return {
      left: room.left + parseFloat(style.paddingLeft),
      right: room.right - parseFloat(style.paddingRight),
      screenLeft: screen.left,
      screenRight: screen.right,
      viewport: document.documentElement.clientWidth,
    };
  });

// The colours a person sees: the page's text and background, a row of the terminal's text
// and its background, and the terminal box's border, as relative luminances (WCAG 2.1).
const colours = (page) =>
  page.evaluate(() => {
    const luminance = (colour) => {
      const [r, g, b] = colour
        .match(/[\d.]+/g)
        .slice(0, 3)
        .map((value) => {
          const channel = Number(value) / 255;
          return channel <= 0.04045 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
        });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const root = getComputedStyle(document.documentElement);
    const box = getComputedStyle(document.getElementById('terminal'));
    const row = document.querySelector('#terminal .xterm-rows span');
    const viewport = getComputedStyle(document.querySelector('#terminal .xterm-viewport'));
    return {
      text: luminance(root.color),
      background: luminance(root.backgroundColor),
      terminalText: luminance(getComputedStyle(row).color),
      terminalBackground: luminance(viewport.backgroundColor),
      border: box.borderTopStyle === 'none' ? 0 : parseFloat(box.borderTopWidth),
      borderColour: luminance(box.borderTopColor),
    };
  });
const contrast = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);

describe(`the page served as a static site, in ${engine}`, () => {
  const servers = [];
  const start = async (options) => {
    const server = await serve(site, options);
    servers.push(server);
    return server;
  };
  after(() => Promise.all(servers.map((server) => server.close())));

  check(
    'shows the golden trace, exits 0, loads nothing from elsewhere and fits the budget',
    async () => {
      const server = await start();
      // A window the page fits in: the screenshot is what a user sees there, scrollbars and all.
      const { page, seen, close } = await open(server.url, { height: 840 });
      try {
        assert.deepEqual(seen.foreign, [], "requests off the page's origin");
        const result = await shown(page);
        assertGolden(result);
        assert.match(result.status, /^Exited with status 0\.$/);
        await page.screenshot({ path: join(out, 'page.png') });
        // The 22 lines; Chromium copies a <pre> without the line feed that ends its text,
        // Firefox with it.
        assert.deepEqual(
          (await selected(page, '#stdout')).replace(/\n$/, '').split('\n'),
          goldenLines,
          'select-and-copy of the text',
        );
        // What a screen reader is given: the controls by their roles and names, and (where the
        // engine gives its whole accessibility tree, Chromium) the trace as one text, exactly.
        const named = async (role, name) =>
          page.$(`::-p-aria([role="${role}"]${name ? `[name="${name}"]` : ''})`);
        assert.ok(await named('button', 'Run again'), 'the button, by its role and name');
        assert.ok(await named('region', 'Standard output, as text'), 'the text pane, by its name');
        assert.equal(
          await (await named('status')).evaluate((element) => element.textContent),
          result.status,
        );
        if (engine === 'chromium') {
          const cdp = await page.createCDPSession();
          const { nodes } = await cdp.send('Accessibility.getFullAXTree');
          const texts = nodes
            .filter((node) => node.role?.value === 'StaticText')
            .map((node) => node.name?.value);
          assert.ok(
            texts.includes(golden),
            `the accessibility tree's texts: ${JSON.stringify(texts)}`,
          );
        }
        assert.equal(
          await page.$eval('#run', (button) => button.getAttribute('aria-disabled')),
          'false',
        );
        assert.deepEqual(seen.errors, [], 'console errors, or preloads unused');
        assert.deepEqual(seen.failed, [], 'requests that failed');

        // What the server sent: each file once (a preload the page used, not fetched again),
        // and within the budget.
        const paths = server.served.map(({ path }) => path);
        assert.deepEqual(paths, [...new Set(paths)], 'files fetched more than once');
        assert.ok(paths.includes('/choochoo.wasm'), 'the module was loaded');
        let raw = 0;
        let compressed = 0;
        for (const { body } of server.served) {
          raw += body.length;
          compressed += gzipped(body);
        }
        console.log(`the page loads ${paths.length} files: ${raw} bytes, ${compressed} gzipped`);
        assert.ok(
          compressed <= budget,
          `${compressed} bytes gzipped, over the budget of ${budget}`,
        );
      } finally {
        await close();
      }
    },
  );

  const streams = [
    ['ENOSPC', 'No space left on device'],
    ['EIO', 'I/O error'],
  ];
  for (const [errno, message] of streams) {
    check(`a standard output failing with ${errno}: the diagnostic, exit status 1`, async () => {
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

  check('runs again, a fresh instance each time, and never two runs at once', async () => {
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
      const button = await page.$('#run');
      await again(() => button.click());
      // Two clicks in one task: the second comes while the first run waits for its instance.
      await again(() =>
        page.evaluate(() => {
          const button = document.getElementById('run');
          button.click();
          button.click();
        }),
      );
      await again(() => button.click({ count: 2 }));
      // From the keyboard, the focus staying on the button.
      await button.focus();
      await again(() => page.keyboard.press('Enter'));
      await again(() => page.keyboard.press(' '));
      assert.equal(await focused(page), 'run');
      assert.equal(
        seen.requests.filter((url) => url.endsWith('/choochoo.wasm')).length,
        1,
        'the module fetched once, and compiled once',
      );
      // Reloaded, and back again: a fresh page each time, which runs once more.
      for (const how of [
        () => page.reload(),
        () => page.goto('about:blank'),
        () => page.goBack(),
      ]) {
        await how();
      }
      await settled(page);
      assertGolden(await shown(page));
      await page.reload();
      await settled(page);
      assertGolden(await shown(page));
      assert.deepEqual(seen.errors, []);
    } finally {
      await close();
    }
  });

  // Past the last part the focus leaves the page for the browser's own controls; a headless
  // Chromium has none, and goes round to the first part again. Either way it has left.
  check(
    'is walked by the keyboard alone: Tab reaches every part, in order, and leaves',
    async () => {
      const server = await start();
      const { page, close } = await open(server.url);
      try {
        assert.equal(await focused(page), 'out');
        const forward = await walk(page, 5, false);
        assert.deepEqual(forward.slice(0, 4), order, 'Tab from the top');
        assert.ok(['out', 'run'].includes(forward[4]), `Tab after the last: ${forward[4]}`);
      } finally {
        await close();
      }
    },
  );

  check('is walked by the keyboard alone: Shift+Tab back through every part, and out', async () => {
    const server = await start();
    const { page, close } = await open(server.url);
    try {
      assert.deepEqual(await walk(page, 4, false), order, 'Tab from the top');
      assert.deepEqual(await walk(page, 3, true), order.slice(0, 3).reverse(), 'Shift+Tab back');
      // Run again from there, by keyboard: the golden trace, the focus kept on the button.
      await page.evaluate(() => {
        document.getElementById('status').dataset.state = '';
      });
      await page.keyboard.press('Enter');
      await settled(page);
      assertGolden(await shown(page));
      assert.equal(await focused(page), 'run');
      const [back] = await walk(page, 1, true);
      assert.ok(['out', 'stderr'].includes(back), `Shift+Tab before the first: ${back}`);
    } finally {
      await close();
    }
  });

  const looks = [
    ['light', 'the golden trace', ''],
    ['dark', 'the golden trace', ''],
    ['forced', 'a standard output failing with ENOSPC', '?stdout=ENOSPC'],
    ['dark', 'a standard output failing with ENOSPC', '?stdout=ENOSPC'],
  ];
  for (const [scheme, what, query] of looks) {
    check(
      `in the ${scheme} scheme, after ${what}: legible, and no WCAG 2.1 A or AA violation`,
      async () => {
        const server = await start();
        const { page, close } = await open(server.url + query, { scheme });
        try {
          assert.equal((await shown(page)).state, 'exited');
          const seen = await colours(page);
          const text = contrast(seen.text, seen.background);
          assert.ok(text >= 4.5, `the page's text, ${text.toFixed(2)}:1 on its background`);
          if (scheme === 'light') {
            assert.ok(seen.background > 0.5, `a light background (luminance ${seen.background})`);
          } else if (scheme === 'dark') {
            assert.ok(seen.background < 0.1, `a dark background (luminance ${seen.background})`);
          } else {
            const terminal = contrast(seen.terminalText, seen.terminalBackground);
            assert.ok(terminal >= 4.5, `the terminal's text, ${terminal.toFixed(2)}:1`);
            const border = contrast(seen.borderColour, seen.background);
            assert.ok(
              seen.border >= 1 && border >= 3,
              `the terminal's box, a border of ${seen.border} px at ${border.toFixed(2)}:1`,
            );
          }
          await axe(page, `${scheme}, after ${what}`);
        } finally {
          await close();
        }
      },
    );
  }

  for (const width of widths) {
    check(
      `at ${width} px wide: the whole trace in the terminal's box, no scrolling across, no empty scrollbar`,
      async () => {
        const server = await start();
        const { page, close } = await open(server.url, { width });
        try {
          assertGolden(await shown(page));
          assert.ok((await scrollbarWidth(page)) > 0, 'this browser shows its scrollbars');
          assert.deepEqual(await strayScrollbars(page), [], 'stray scrollbars');
          const fit = await terminalFit(page);
          assert.ok(
            fit.screenLeft >= fit.left - 0.5 && fit.screenRight <= fit.right + 0.5,
            `the terminal, ${fit.screenLeft} to ${fit.screenRight} px, in its box's ${fit.left} to ${fit.right}`,
          );
          if (width === 360) {
            await page.screenshot({ path: join(out, `page-${width}.png`), fullPage: true });
          }
        } finally {
          await close();
        }
      },
    );
  }

  check(
    'at 360 px wide, dark: a diagnostic wider than the terminal wraps, and is read whole',
    async () => {
      const server = await start();
      const { page, close } = await open(`${server.url}?stdout=ENOSPC`, {
        width: 360,
        scheme: 'dark',
      });
      try {
        const { rows, stderr } = await shown(page);
        const diagnostic = stderr.trimEnd();
        assert.ok(rows.length > 1, `the diagnostic in one row: ${JSON.stringify(rows)}`);
        assert.equal(rows.join(' ').replace(/\s+/g, ' '), diagnostic, "the terminal's rows");
        assert.deepEqual(await strayScrollbars(page), [], 'stray scrollbars');
        const fit = await terminalFit(page);
        assert.ok(
          fit.screenRight <= fit.right + 0.5,
          `the terminal ends at ${fit.screenRight} px, its box at ${fit.right}`,
        );
        await page.screenshot({ path: join(out, 'page-360-dark.png'), fullPage: true });
      } finally {
        await close();
      }
    },
  );

  const servings = [
    ['from a sub-path', { prefix: '/trains/choo choo/' }, /^Exited with status 0\.$/],
    [
      'from a sub-path, .wasm as application/octet-stream',
      { prefix: '/trains/', wasmType: 'application/octet-stream' },
      /^Exited with status 0 \(served as application\/octet-stream, not application\/wasm: compiled from its bytes\)\.$/,
    ],
  ];
  for (const [name, options, status] of servings) {
    check(`served ${name}`, async () => {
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
      "the terminal's stylesheet missing",
      { replace: { 'lib/xterm/xterm.css': { status: 404 } } },
      /could not be loaded/,
    ],
    [
      "the page's script missing",
      { replace: { 'main.js': { status: 404 } } },
      /could not be loaded/,
    ],
    [
      "the page's script failing",
      { replace: { 'main.js': { body: 'throw new Error("derailed");\n' } } },
      /^The page failed: .*derailed/,
    ],
  ];
  for (const [name, options, status] of failures) {
    check(`says so, and never hangs, with ${name}`, async () => {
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

  check('opened from a file: says it needs a web server, and how to start one', async () => {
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
