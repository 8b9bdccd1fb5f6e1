// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// The web page in one browser engine, CHOOCHOO_ENGINE, as tests/web.cmake starts it.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { launch } from './browsers.mjs';
import { policy, serve } from './server.mjs';

const { CHOOCHOO_SITE: site, CHOOCHOO_WEB_BUILD: build, CHOOCHOO_WEB_OUT: out } = process.env;
const engine = process.env.CHOOCHOO_ENGINE;
const skip = (reason) => {
  console.log(`skipped: ${reason}`);
  process.exit(77);
};
if (!site || !statSync(join(site, 'index.html'), { throwIfNoEntry: false })) {
  skip('no web page was built (it needs npm and wasm-opt, and CHOOCHOO_WEB on)');
}
// The build's npm ci installed puppeteer-core and axe-core, as it does with the tests on.
const required = createRequire(join(build, 'package.json'));
const names = { chromium: 'chromium chromium-browser', firefox: 'firefox-esr firefox' };
const onPath = spawnSync('sh', ['-c', `command -v ${names[engine]} | head -n 1`]);
const executable = process.env.CHOOCHOO_BROWSER || onPath.stdout.toString().trim();
if (!executable) {
  skip(`${engine} is not installed (Debian: apt-get install ${names[engine].split(' ')[0]})`);
}
// The browsers write to HOME, which may not be writable; this test's own TMPDIR is.
process.env.HOME = join(process.env.TMPDIR, 'home');
mkdirSync(out, { recursive: true });
const golden = readFileSync(process.env.GOLDEN, 'utf8');
const axeSource = readFileSync(required.resolve('axe-core/axe.min.js'), 'utf8');

const budget = 80_000;
const widths = [360, 600, 960, 1280];
// The page's own words in the trace's place, until its script runs the program.
const said = new RegExp(
  'runs here with JavaScript.*JavaScript is off, or main\\.js could not be loaded' +
    '.*Opened from a file, the page needs a web server.*python3 -m http\\.server',
  's',
);

const browsers = {};
const browser = (scheme) => (browsers[scheme] ??= launch(build, engine, executable, scheme));
after(async () => {
  for (const started of Object.values(browsers)) {
    await (await started).close();
  }
});

const settled = (page) =>
  page.waitForSelector('#status:is([data-state="exited"], [data-state="failed"])', {
    timeout: 20_000,
  });

async function visit(
  { file, query = '', width = 960, height = 720, scheme = 'light', runs = true, ...serving },
  body,
) {
  const server = file ? undefined : await serve(site, serving);
  const url = server?.url ?? pathToFileURL(join(site, 'index.html')).href;
  const origin = new URL(url).origin;
  const seen = { requests: [], foreign: [], failed: [], errors: [], policy: [] };
  const context = await (await browser(scheme)).createBrowserContext();
  try {
    const page = await context.newPage();
    await page.setViewport({ width, height });
    await page.evaluateOnNewDocument(() => {
      window.breaches = [];
      document.addEventListener('securitypolicyviolation', (event) =>
        window.breaches.push(`${event.violatedDirective} ${event.blockedURI}`),
      );
    });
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
      if (/Content[- ]Security[- ]Policy|\bCSP\b/i.test(message.text())) {
        seen.policy.push(`console: ${message.text()}`);
      } else if (message.type() === 'error') {
        seen.errors.push(`console: ${message.text()}`);
      }
    });
    page.on('pageerror', (error) => seen.errors.push(`page: ${error.message}`));
    await page.goto(url + query);
    if (runs) {
      await settled(page);
    }
    await body({ page, seen, server });
    seen.policy.push(...(await page.evaluate(() => window.breaches ?? ['no listener'])));
  } finally {
    await context.close();
    await server?.close();
  }
  assert.deepEqual(seen.policy, [], "breaches of the page's policy");
}

async function shown(page) {
  return page.evaluate(() => {
    const status = document.getElementById('status');
    const stdout = document.getElementById('stdout');
    return {
      state: status.dataset.state,
      exitStatus: status.dataset.exitStatus,
      status: status.textContent,
      stdout: stdout.textContent,
      stdoutRendered: stdout.innerText,
      stderr: document.getElementById('stderr').textContent,
      main: document.querySelector('main').innerText,
      button: document.getElementById('run').checkVisibility(),
    };
  });
}

async function expect(page, expected) {
  const result = await shown(page);
  for (const [field, value] of Object.entries(expected)) {
    const says = `${field}, the status saying ${JSON.stringify(result.status)}`;
    if (value instanceof RegExp) {
      assert.match(result[field], value, says);
    } else {
      assert.equal(result[field], value, says);
    }
  }
  return result;
}
const ran = {
  state: 'exited',
  exitStatus: '0',
  status: 'Exited with status 0.',
  stdout: golden,
  stdoutRendered: golden,
  stderr: '',
  button: true,
};

async function rerun(page, how) {
  // So that settled() waits for this run.
  await page.$eval('#status', (status) => delete status.dataset.state);
  await how();
  await settled(page);
  await expect(page, ran);
}

const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    const outside = [null, document.body, document.documentElement].includes(element);
    return !document.hasFocus() || outside ? 'out' : element.id || element.outerHTML;
  });

async function walk(page, presses, shift) {
  const stops = [];
  if (shift) {
    await page.keyboard.down('Shift');
  }
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab');
    const stop = await focused(page);
    stops.push(stop);
    if (stop !== 'out') {
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return style.outlineStyle === 'none' ? 0 : parseFloat(style.outlineWidth);
      });
      assert.ok(ring >= 2, `no focus ring to be seen on ${stop}`);
    }
  }
  if (shift) {
    await page.keyboard.up('Shift');
  }
  return stops;
}
const order = ['run', 'stdout', 'stderr'];

const strayScrollbars = (page) =>
  page.evaluate(() => {
    const found = [];
    // A box that must scroll, drawn through the CSSOM: the page's policy refuses a style attribute.
    const probe = document.body.appendChild(document.createElement('div'));
    probe.style.cssText = 'position: absolute; width: 100px; height: 100px; overflow-y: scroll';
    if (probe.offsetWidth === probe.clientWidth) {
      found.push('none to be seen: this browser shows no scrollbars');
    }
    probe.remove();
    const name = (element) =>
      element.id ? `#${element.id}` : `${element.localName}.${[...element.classList].join('.')}`;
    for (const element of document.querySelectorAll('body *')) {
      const style = getComputedStyle(element);
      const { offsetWidth, clientWidth, scrollWidth, clientHeight, scrollHeight } = element;
      const borders = parseFloat(style.borderLeftWidth) + parseFloat(style.borderRightWidth);
      const down = offsetWidth - clientWidth - borders;
      if (/auto|scroll/.test(style.overflowY) && down >= 2 && scrollHeight <= clientHeight) {
        found.push(`${name(element)}: an empty scrollbar down it, ${down} px`);
      }
      if (/auto|scroll/.test(style.overflowX) && scrollWidth > clientWidth) {
        found.push(`${name(element)}: scrolls across, ${scrollWidth} px in ${clientWidth}`);
      }
    }
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth) {
      found.push(`the page scrolls across: ${root.scrollWidth} px in ${root.clientWidth}`);
    }
    return found;
  });

// Relative luminances (WCAG 2.1) of what is seen behind the page, and of the logs' borders.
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
    const opaque = (colour) => !/rgba\(.*, 0\)$|transparent/.test(colour);
    const behind = (element) => {
      for (; element; element = element.parentElement) {
        const { backgroundColor } = getComputedStyle(element);
        if (opaque(backgroundColor)) {
          return backgroundColor;
        }
      }
      return 'rgb(255, 255, 255)';
    };
    const border = (id) => {
      const style = getComputedStyle(document.getElementById(id));
      const width = style.borderTopStyle === 'none' ? 0 : parseFloat(style.borderTopWidth);
      return { id, width, colour: luminance(style.borderTopColor) };
    };
    return {
      background: luminance(behind(document.querySelector('main'))),
      borders: ['stdout', 'stderr'].map(border),
    };
  });
const contrast = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);

describe(`the page served as a static site, in ${engine}`, () => {
  test('shows the golden trace, exits 0, asks nothing of elsewhere, fits its budget', async () => {
    // Tall enough for the whole page: the screenshot is what a user sees.
    await visit({ height: 840 }, async ({ page, seen, server }) => {
      await expect(page, ran);
      assert.deepEqual(seen.foreign, [], "requests off the page's origin");
      await page.screenshot({ path: join(out, 'page.png') });
      const copied = await page.evaluate(() => {
        getSelection().selectAllChildren(document.getElementById('stdout'));
        return getSelection().toString();
      });
      // Chromium copies a <pre> without the line feed that ends its text, Firefox with it.
      assert.equal(copied.replace(/\n?$/, '\n'), golden, 'select-and-copy of the text');
      assert.equal(await page.$eval('#run', (run) => run.getAttribute('aria-disabled')), 'false');
      assert.deepEqual(seen.errors, [], 'console errors');
      assert.deepEqual(seen.failed, [], 'requests that failed');
      const paths = server.served;
      assert.deepEqual(paths, [...new Set(paths)], 'files fetched more than once');
      assert.ok(paths.includes('/choochoo.wasm'), 'the module was loaded');
      const declared = await page.$eval(
        'meta[http-equiv="Content-Security-Policy"]',
        (meta) => meta.content,
      );
      // A <meta> cannot carry these.
      const headerOnly = ['frame-ancestors', 'report-uri', 'sandbox'];
      const carried = policy
        .split('; ')
        .filter((directive) => !headerOnly.includes(directive.split(' ')[0]));
      assert.deepEqual(declared.split('; '), carried, "the <meta>'s policy");
    });
    // gzip -c compresses each file alone, as a member of its own.
    const files = readdirSync(site, { recursive: true }).filter((file) =>
      statSync(join(site, file)).isFile(),
    );
    const gzip = spawnSync('gzip', ['-9nc', '--', ...files], { cwd: site, maxBuffer: 1 << 26 });
    assert.equal(gzip.status, 0, `gzip -9: ${gzip.error?.message ?? gzip.stderr}`);
    const compressed = gzip.stdout.length;
    assert.ok(compressed <= budget, `the site, ${compressed} bytes gzipped, over ${budget}`);
  });

  test('is read by a screen reader: the trace in one log named once, the status live', () =>
    visit({}, async ({ page }) => {
      const named = (role, name) =>
        page.$$(`::-p-aria([role="${role}"]${name ? `[name="${name}"]` : ''})`);
      assert.equal((await named('button', 'Run again')).length, 1, 'the button');
      const logs = await named('log', 'Standard output');
      assert.equal(logs.length, 1, 'one log named Standard output');
      assert.equal(await logs[0].evaluate((log) => log.textContent), golden);
      assert.equal((await named('region', 'Standard output')).length, 0, 'a region of its name');
      assert.equal(
        await (await named('status'))[0].evaluate((element) => element.textContent),
        (await shown(page)).status,
      );
      // Only Chromium hands over the tree a screen reader is given.
      if (engine === 'chromium') {
        const cdp = await page.createCDPSession();
        const { nodes } = await cdp.send('Accessibility.getFullAXTree');
        const byId = new Map(nodes.map((node) => [node.nodeId, node]));
        const texts = (node) =>
          node.role?.value === 'StaticText'
            ? [node.name.value]
            : (node.childIds ?? []).flatMap((id) => texts(byId.get(id)));
        const log = nodes.filter(
          (node) => node.role?.value === 'log' && node.name?.value === 'Standard output',
        );
        assert.equal(log.length, 1, 'one log in the tree');
        assert.equal(texts(log[0]).join(''), golden, "the log's texts in the tree");
        const live = log[0].properties.find((property) => property.name === 'live');
        assert.equal(live?.value.value, 'polite', 'the log is a polite live region');
      }
    }));

  test('runs again, a fresh instance each time, and never two runs at once', () =>
    visit({}, async ({ page, seen }) => {
      const button = await page.$('#run');
      await rerun(page, () => button.click());
      // Two clicks in one task: the second comes while the first run waits for its instance.
      await rerun(page, () =>
        page.evaluate(() => {
          const run = document.getElementById('run');
          run.click();
          run.click();
        }),
      );
      await rerun(page, () => button.click({ count: 2 }));
      await button.focus();
      await rerun(page, () => page.keyboard.press('Enter'));
      await rerun(page, () => page.keyboard.press(' '));
      assert.equal(await focused(page), 'run');
      assert.equal(
        seen.requests.filter((url) => url.endsWith('/choochoo.wasm')).length,
        1,
        'the module fetched once, and compiled once',
      );
      await page.reload();
      await page.goto('about:blank');
      await page.goBack();
      await settled(page);
      await expect(page, ran);
      await rerun(page, () => page.reload());
      assert.deepEqual(seen.errors, []);
    }));

  // Past either end the focus leaves for the browser's own controls, or, in a headless
  // Chromium, which has none, goes round to the other end.
  test('is walked by the keyboard alone: Tab reaches every part, in order, and leaves', () =>
    visit({}, async ({ page }) => {
      assert.equal(await focused(page), 'out');
      const forward = await walk(page, order.length + 1, false);
      assert.deepEqual(forward.slice(0, order.length), order, 'Tab from the top');
      assert.ok(['out', 'run'].includes(forward.at(-1)), `Tab after the last: ${forward.at(-1)}`);
    }));

  test('is walked by the keyboard alone: Shift+Tab back through every part, and out', () =>
    visit({}, async ({ page }) => {
      assert.deepEqual(await walk(page, order.length, false), order, 'Tab from the top');
      const back = order.slice(0, -1).reverse();
      assert.deepEqual(await walk(page, back.length, true), back, 'Shift+Tab back');
      await rerun(page, () => page.keyboard.press('Enter'));
      assert.equal(await focused(page), 'run');
      const [before] = await walk(page, 1, true);
      assert.ok(['out', 'stderr'].includes(before), `Shift+Tab before the first: ${before}`);
    }));

  const looks = [
    ['light', 'the golden trace', ''],
    ['dark', 'the golden trace', ''],
    ['forced', 'the golden trace', ''],
    ['forced', 'a standard output failing with ENOSPC', '?stdout=ENOSPC'],
    ['dark', 'a standard output failing with ENOSPC', '?stdout=ENOSPC'],
  ];
  for (const [scheme, what, query] of looks) {
    test(`in the ${scheme} scheme, after ${what}: legible, and no WCAG 2.1 A or AA violation`, () =>
      visit({ query, scheme }, async ({ page }) => {
        await expect(page, { state: 'exited' });
        const seen = await colours(page);
        // The text's contrast is axe-core's to check (color-contrast), below.
        if (scheme === 'light') {
          assert.ok(seen.background > 0.5, `a light background (${seen.background})`);
        } else if (scheme === 'dark') {
          assert.ok(seen.background < 0.1, `a dark background (${seen.background})`);
        } else {
          for (const { id, width, colour } of seen.borders) {
            const border = contrast(colour, seen.background);
            assert.ok(
              width >= 1 && border >= 3,
              `${id}'s box, a border of ${width} px at ${border.toFixed(2)}:1`,
            );
          }
        }
        await page.evaluate(axeSource);
        const { violations, incomplete } = await page.evaluate(() =>
          window.axe.run(document, {
            runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
          }),
        );
        const summary = (found) =>
          found.map(({ id, impact, nodes }) => `${id} (${impact}): ${nodes.map((n) => n.target)}`);
        assert.deepEqual(summary(violations), [], "axe-core's violations");
        assert.deepEqual(summary(incomplete), [], "axe-core's undecided checks");
      }));
  }

  for (const width of widths) {
    test(`at ${width} px wide: the whole trace without scrolling across, no empty scrollbar`, () =>
      visit({ width }, async ({ page }) => {
        await expect(page, ran);
        assert.deepEqual(await strayScrollbars(page), [], 'stray scrollbars');
        if (width === 360) {
          await page.screenshot({ path: join(out, `page-${width}.png`), fullPage: true });
        }
      }));
  }

  test('at 360 px wide, dark: a diagnostic wider than the log wraps, and is read whole', () =>
    visit({ query: '?stdout=ENOSPC', width: 360, scheme: 'dark' }, async ({ page }) => {
      // In lines: its text's height, the log's padding left out, over a line's.
      const [lines, rendered, text] = await page.$eval('#stderr', (log) => {
        const range = document.createRange();
        range.selectNodeContents(log);
        const line = parseFloat(getComputedStyle(log).lineHeight);
        return [range.getBoundingClientRect().height / line, log.innerText, log.textContent];
      });
      assert.ok(Math.round(lines) > 1, `the diagnostic in ${lines.toFixed(1)} lines`);
      assert.equal(rendered.trim(), text.trim(), 'the diagnostic as it is read');
      assert.deepEqual(await strayScrollbars(page), [], 'stray scrollbars');
      await page.screenshot({ path: join(out, 'page-360-dark.png'), fullPage: true });
    }));

  const failing = (errno, message) => [
    `with a standard output failing with ${errno}: the diagnostic, exit status 1`,
    { query: `?stdout=${errno}` },
    {
      state: 'exited',
      exitStatus: '1',
      status: /^Exited with status 1\b/,
      stdout: '',
      stderr: `choochoo: write error: ${message}\n`,
    },
  ];
  const outcomes = [
    failing('ENOSPC', 'No space left on device'),
    failing('EIO', 'I/O error'),
    [
      'served from a sub-path, under the policy: the golden trace',
      { prefix: '/trains/choo choo/' },
      ran,
    ],
    [
      'served from a sub-path, .wasm as application/octet-stream: the golden trace',
      { prefix: '/trains/', wasmType: 'application/octet-stream' },
      {
        ...ran,
        status:
          'Exited with status 0 (served as application/octet-stream, not application/wasm: ' +
          'compiled from its bytes).',
      },
    ],
    [
      'with the module missing: says so, and never hangs',
      { replace: { 'choochoo.wasm': { status: 404 } } },
      { state: 'failed', status: 'choochoo.wasm could not be fetched: 404 Not Found' },
    ],
    [
      'with the module not a module: says so, and never hangs',
      { replace: { 'choochoo.wasm': { body: 'choo choo\n' } } },
      { state: 'failed', status: /^choochoo\.wasm is not a module this browser can load: .+/ },
    ],
  ];
  for (const [name, options, expected] of outcomes) {
    test(name, () =>
      visit(options, async ({ page, seen, server }) => {
        const { main } = await expect(page, expected);
        assert.doesNotMatch(main, said, 'what the page said before its script ran');
        const outside = seen.requests.filter((url) => !url.startsWith(server.url));
        assert.deepEqual(outside, [], "requests outside the page's folder");
      }));
  }

  const unrun = [
    ['with JavaScript off', { scheme: 'noscript' }],
    ["with the page's script missing", { replace: { 'main.js': { status: 404 } } }],
    [
      "with the page's script failing",
      { replace: { 'main.js': { body: 'throw new Error("derailed");\n' } } },
    ],
    // Firefox runs main.js from a file too, which then runs nothing.
    ['opened from a file, where it needs a web server', { file: true }],
  ];
  for (const [name, options] of unrun) {
    test(`says what is wrong, ${name}`, () =>
      visit({ ...options, runs: false }, async ({ page, server }) => {
        const { main, button } = await shown(page);
        assert.match(main, said, `what the page says: ${main}`);
        assert.doesNotMatch(main, /loading/i);
        assert.ok(!button, 'a button that does nothing');
        if (options.scheme === 'noscript') {
          const paths = server.served.map((path) => path.slice(1));
          assert.deepEqual(
            paths.filter((path) => !['', 'style.css', 'favicon.svg'].includes(path)),
            [],
            'what was fetched with JavaScript off',
          );
        }
      }));
  }
});
