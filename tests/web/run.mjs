// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// Runs the page's tests (page.test.mjs) under node --test, or exits 77, which CTest reports
// as skipped, saying why: no site was built, playwright-core is not installed, or no Chromium
// is found. Settings, in the environment (tests/web.cmake passes them):
//   CHOOCHOO_SITE       the site, as the build put it together
//   CHOOCHOO_WEB_BUILD  the build's web folder: its node_modules has playwright-core
//   CHOOCHOO_CHROMIUM   the browser; if empty, chromium (or chromium-browser) on PATH
//   CHOOCHOO_WEB_OUT    where the tests write: the screenshot, the browser's profile, temp files
//   GOLDEN              the expected output of a run

import { spawnSync } from 'node:child_process';
import { accessSync, constants, existsSync, mkdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, join } from 'node:path';
import { fileURLToPath } from 'node:url';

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
  createRequire(join(build, 'package.json')).resolve('playwright-core');
} catch {
  skip(
    `playwright-core is not installed in ${build}/node_modules (the build's npm ci puts it there)`,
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
let chromium = process.env.CHOOCHOO_CHROMIUM;
if (!chromium) {
  const path = (process.env.PATH ?? '').split(delimiter).filter(Boolean);
  chromium = ['chromium', 'chromium-browser']
    .flatMap((name) => path.map((dir) => join(dir, name)))
    .find(executable);
}
if (!chromium || !executable(chromium)) {
  skip('Chromium is not installed (Debian: apt-get install chromium), or set CHOOCHOO_CHROMIUM');
}

// Everything the browser and the tests write stays in the test's own folder: not the caller's
// TMPDIR, nor a HOME that may not be writable.
const out = process.env.CHOOCHOO_WEB_OUT;
const temporary = join(out, 'tmp');
rmSync(temporary, { recursive: true, force: true });
mkdirSync(join(temporary, 'home'), { recursive: true });
const tests = fileURLToPath(new URL('page.test.mjs', import.meta.url));
const { status, error } = spawnSync(process.execPath, ['--test', '--test-reporter=tap', tests], {
  stdio: 'inherit',
  env: {
    ...process.env,
    CHOOCHOO_CHROMIUM: chromium,
    TMPDIR: temporary,
    HOME: join(temporary, 'home'),
    XDG_CONFIG_HOME: join(temporary, 'home', '.config'),
    XDG_CACHE_HOME: join(temporary, 'home', '.cache'),
  },
  timeout: 240_000,
});
if (error) {
  console.log(`node --test: ${error.message}`);
}
process.exit(status ?? 1);
