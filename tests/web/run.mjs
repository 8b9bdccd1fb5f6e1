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
import {
  accessSync,
  constants,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { engines } from './browsers.mjs';

const skip = (reason) => {
  console.log(`skipped: ${reason}`);
  process.exit(77);
};

const site = process.env.CHOOCHOO_SITE;
if (!site || !existsSync(join(site, 'index.html'))) {
  skip('no web page was built (it needs npm and wasm-opt, and CHOOCHOO_WEB on)');
}
const build = process.env.CHOOCHOO_WEB_BUILD;
try {
  createRequire(join(build, 'package.json')).resolve('puppeteer-core');
} catch {
  skip(
    `puppeteer-core is not installed in ${build}/node_modules (the build's npm ci puts it there)`,
  );
}

const executable = (file) => {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
};
const path = (process.env.PATH ?? '').split(delimiter).filter(Boolean);
const found = (variable, names) => {
  const given = process.env[variable];
  if (given) {
    return executable(given) ? given : undefined;
  }
  return names.flatMap((name) => path.map((dir) => join(dir, name))).find(executable);
};
const browsers = {
  chromium: found('CHOOCHOO_CHROMIUM', ['chromium', 'chromium-browser']),
  firefox: found('CHOOCHOO_FIREFOX', ['firefox-esr', 'firefox']),
};
const installs = {
  chromium: 'Debian: apt-get install chromium; or set CHOOCHOO_CHROMIUM',
  firefox: 'Debian: apt-get install firefox-esr; or set CHOOCHOO_FIREFOX',
};
const installed = engines.filter((engine) => browsers[engine]);
for (const engine of engines.filter((engine) => !browsers[engine])) {
  console.log(`${engine}: not installed (${installs[engine]}): its run is left out`);
}
if (installed.length === 0) {
  skip(`no browser is installed: ${Object.values(installs).join('; ')}`);
}

// What a run leaves to be seen, its screenshots, goes to CHOOCHOO_WEB_OUT; everything else
// that a browser and the tests write, to a scratch folder of this run's own, in the TMPDIR
// that CTest's launcher makes for it (with-tmpdir.sh), so that two runs at once keep apart
// and a HOME that may not be writable is never used.
// Chromium makes its singleton's socket in TMPDIR, as org.chromium.Chromium.XXXXXX/
// SingletonSocket, and a socket's path holds at most 107 bytes: where TMPDIR is deeper than
// that allows, the folder is made in /tmp instead.
const out = process.env.CHOOCHOO_WEB_OUT;
const near = process.env.TMPDIR || out;
const singleton = ['web.XXXXXX', 'chromium', 'org.chromium.Chromium.XXXXXX', 'SingletonSocket'];
const socket = join(near, ...singleton);
const scratch = mkdtempSync(join(Buffer.byteLength(socket) <= 107 ? near : '/tmp', 'web.'));
const tests = fileURLToPath(new URL('page.test.mjs', import.meta.url));
const folder = (engine) => join(out, engine);
const results = (engine) => join(scratch, engine, 'cases.json');

for (const engine of engines) {
  mkdirSync(folder(engine), { recursive: true });
  rmSync(join(folder(engine), 'tmp'), { recursive: true, force: true });
}

// Each engine's run, its output kept and printed whole once it ends.
const runs = installed.map((engine) => {
  const temporary = join(scratch, engine);
  mkdirSync(join(temporary, 'home'), { recursive: true });
  const child = spawn(process.execPath, ['--test', '--test-reporter=tap', tests], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      CHOOCHOO_ENGINE: engine,
      CHOOCHOO_BROWSER: browsers[engine],
      CHOOCHOO_WEB_OUT: folder(engine),
      CHOOCHOO_WEB_RESULTS: results(engine),
      TMPDIR: temporary,
      HOME: join(temporary, 'home'),
      XDG_CONFIG_HOME: join(temporary, 'home', '.config'),
      XDG_CACHE_HOME: join(temporary, 'home', '.cache'),
    },
  });
  let output = '';
  child.stdout.on('data', (data) => (output += data));
  child.stderr.on('data', (data) => (output += data));
  const timer = setTimeout(() => child.kill('SIGKILL'), 240_000);
  // Stopped, the test stops its runs, and they their browsers.
  const stop = () => child.kill('SIGTERM');
  process.once('SIGTERM', stop);
  process.once('SIGINT', stop);
  return new Promise((done) => {
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      done({ engine, status, signal, output });
    });
  });
});

let failed = false;
const ended = {};
for (const { engine, status, signal, output } of await Promise.all(runs)) {
  console.log(`# ${engine} (${browsers[engine]})\n${output}`);
  ended[engine] = { status, signal };
}
// For every browser found, whatever was started: its run ended well and passed every case it
// declared. A case skipped or never reached, or a run left out, is a failure.
const ran = {};
for (const engine of installed) {
  if (!ended[engine]) {
    console.log(`${engine}: is installed, but its run was never started`);
    failed = true;
    continue;
  }
  const { status, signal } = ended[engine];
  if (status !== 0) {
    console.log(`${engine}: node --test ended ${signal ?? `with status ${status}`}`);
    failed = true;
  }
  try {
    ran[engine] = JSON.parse(readFileSync(results(engine), 'utf8'));
  } catch {
    console.log(`${engine}: is installed, but its run recorded no case`);
    failed = true;
    continue;
  }
  const missed = ran[engine].declared.filter((name) => !ran[engine].passed.includes(name));
  if (ran[engine].declared.length === 0) {
    console.log(`${engine}: its run declared no case`);
    failed = true;
  } else if (missed.length) {
    console.log(`${engine}: cases not passed: ${JSON.stringify(missed)}`);
    failed = true;
  }
}
const [first, ...others] = Object.keys(ran);
for (const engine of others) {
  if (JSON.stringify(ran[engine].declared) !== JSON.stringify(ran[first].declared)) {
    console.log(`${engine} and ${first} ran other cases`);
    failed = true;
  }
}
console.log(`engines run: ${installed.join(', ')}; ${failed ? 'FAILED' : 'all passed'}`);
rmSync(scratch, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
