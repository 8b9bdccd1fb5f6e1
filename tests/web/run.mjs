// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// Runs the page's tests (page.test.mjs) under node --test, once in each browser engine found,
// side by side, or exits 77, which CTest reports as skipped, saying why: no site was built,
// puppeteer-core is not installed, or neither browser is found. A browser that is missing is
// named and left out; one that is found must pass every case, and the same cases as the
// other. Settings, in the environment (tests/web.cmake passes them):
//   CHOOCHOO_SITE       the site, as the build put it together
//   CHOOCHOO_WEB_BUILD  the build's web folder: its node_modules has puppeteer-core
//   CHOOCHOO_CHROMIUM   Chromium; if empty, chromium (or chromium-browser) on PATH
//   CHOOCHOO_FIREFOX    Firefox; if empty, firefox-esr (or firefox) on PATH
//   CHOOCHOO_WEB_OUT    where the tests leave their screenshots: a folder for each engine
//   GOLDEN              the expected output of a run

import { spawn } from 'node:child_process';
import { accessSync, constants, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const skip = (reason) => {
  console.log(`skipped: ${reason}`);
  process.exit(77);
};
const { CHOOCHOO_SITE: site, CHOOCHOO_WEB_BUILD: build, CHOOCHOO_WEB_OUT: out } = process.env;
if (!site || !existsSync(join(site, 'index.html'))) {
  skip('no web page was built (it needs npm and wasm-opt, and CHOOCHOO_WEB on)');
}
try {
  createRequire(join(build, 'package.json')).resolve('puppeteer-core');
} catch {
  skip(`puppeteer-core is not installed in ${build}/node_modules (the build's npm ci puts it)`);
}

const runnable = (file) => {
  try {
    accessSync(file, constants.X_OK);
    return file;
  } catch {
    return undefined;
  }
};
const path = (process.env.PATH ?? '').split(delimiter).filter(Boolean);
const find = (variable, ...names) =>
  process.env[variable]
    ? runnable(process.env[variable])
    : names.flatMap((name) => path.map((dir) => runnable(join(dir, name)))).find(Boolean);
const browsers = {
  chromium: find('CHOOCHOO_CHROMIUM', 'chromium', 'chromium-browser'),
  firefox: find('CHOOCHOO_FIREFOX', 'firefox-esr', 'firefox'),
};
const installs = {
  chromium: 'Debian: apt-get install chromium; or set CHOOCHOO_CHROMIUM',
  firefox: 'Debian: apt-get install firefox-esr; or set CHOOCHOO_FIREFOX',
};
const installed = Object.keys(browsers).filter((engine) => browsers[engine]);
for (const engine of Object.keys(browsers).filter((engine) => !browsers[engine])) {
  console.log(`${engine}: not installed (${installs[engine]}): its run is left out`);
}
if (installed.length === 0) {
  skip(`no browser is installed: ${Object.values(installs).join('; ')}`);
}

// What a browser and the tests write, but for the screenshots, goes to the TMPDIR that CTest's
// launcher makes for this run alone (with-tmpdir.sh), under a HOME of its own there: two runs
// at once keep apart, and a HOME that may not be writable is never used. Chromium makes its
// singleton's socket in TMPDIR, as org.chromium.Chromium.XXXXXX/SingletonSocket, and a
// socket's path holds at most 107 bytes: where TMPDIR is deeper than that allows, a folder
// of /tmp is used instead, and removed after.
let tmp = process.env.TMPDIR ?? '/tmp';
if (Buffer.byteLength(join(tmp, 'org.chromium.Chromium.XXXXXX', 'SingletonSocket')) > 107) {
  tmp = mkdtempSync('/tmp/web.');
}
const home = join(tmp, 'home');
mkdirSync(home, { recursive: true });
const file = fileURLToPath(new URL('page.test.mjs', import.meta.url));

// Each engine's run, its output kept and printed whole once it ends. Stopped, the test stops
// its runs, and they their browsers; so does a run that has not ended before CTest's TIMEOUT.
const children = [];
const stop = () => children.forEach((child) => child.kill('SIGTERM'));
process.on('SIGTERM', stop).on('SIGINT', stop);
const timer = setTimeout(stop, 240_000);
const runs = await Promise.all(
  installed.map((engine) => {
    mkdirSync(join(out, engine), { recursive: true });
    const child = spawn(process.execPath, ['--test', '--test-reporter=tap', file], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: {
        ...process.env,
        CHOOCHOO_ENGINE: engine,
        CHOOCHOO_BROWSER: browsers[engine],
        CHOOCHOO_WEB_OUT: join(out, engine),
        TMPDIR: tmp,
        HOME: home,
        XDG_CONFIG_HOME: join(home, '.config'),
        XDG_CACHE_HOME: join(home, '.cache'),
      },
    });
    children.push(child);
    let output = '';
    child.stdout.on('data', (data) => (output += data));
    child.stderr.on('data', (data) => (output += data));
    return new Promise((done) => child.on('close', (...end) => done({ engine, end, output })));
  }),
);
clearTimeout(timer);
if (tmp !== process.env.TMPDIR) {
  rmSync(tmp, { recursive: true, force: true });
}

// node --test fails a case that failed and a file that ended with a status but 0. It passes a
// case skipped or left to do, and a file that exits 0 halfway, leaving its suite uncounted: so
// every case counted must have passed, and the suite ended; and the engines ran the same cases.
let failed = false;
const cases = {};
for (const { engine, end, output } of runs) {
  console.log(`# ${engine} (${browsers[engine]})\n${output}`);
  const count = (what) => Number(output.match(new RegExp(`^# ${what} (\\d+)$`, 'm'))?.[1] ?? 0);
  const [tests, pass, suites] = ['tests', 'pass', 'suites'].map(count);
  if (end[0] !== 0 || !(pass > 0 && pass === tests && suites > 0)) {
    const how = end[1] ?? `with status ${end[0]}`;
    console.log(`${engine}: node --test ended ${how}; cases passed: ${pass} of ${tests}`);
    console.log(`${engine}: suites ended: ${suites}`);
    failed = true;
  }
  cases[engine] = [...output.matchAll(/^ {4}ok \d+ - (.*)$/gm)].map(([, name]) => name);
}
const all = new Set(Object.values(cases).flat());
for (const [engine, names] of Object.entries(cases)) {
  const missed = [...all].filter((name) => !names.includes(name));
  if (missed.length) {
    console.log(`${engine}: did not pass what the other engine passed: ${missed.join('; ')}`);
    failed = true;
  }
}
console.log(`engines run: ${installed.join(', ')}; ${failed ? 'FAILED' : 'all passed'}`);
process.exit(failed ? 1 : 0);
