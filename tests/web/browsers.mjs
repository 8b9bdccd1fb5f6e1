// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// How the page's tests and its benchmark start a browser: the system's Chromium or Firefox,
// headless, driven by puppeteer-core over WebDriver BiDi (installed in the build's web folder),
// with its scrollbars shown as a user sees them, in the colour scheme asked for, and asking
// the network for nothing the page does not ask.
//
//   const browser = await launch(build, 'chromium' | 'firefox', executable, scheme)
//
// scheme is light, dark or forced (forced colours, as a high-contrast theme has them), or
// noscript (light, with JavaScript off). Each is a browser of its own: Firefox takes it as a
// preference, Chromium as a switch, at start.

import { createRequire } from 'node:module';
import { resolve } from 'node:path';

const chromiumSwitches = {
  light: [],
  dark: ['--force-dark-mode'],
  forced: ['--force-high-contrast'],
  noscript: ['--blink-settings=scriptEnabled=false'],
};
const firefoxPreferences = {
  light: { 'layout.css.prefers-color-scheme.content-override': 1 },
  dark: { 'layout.css.prefers-color-scheme.content-override': 0 },
  forced: { 'browser.display.document_color_use': 2 },
  noscript: { 'javascript.enabled': false },
};

export function launch(build, engine, executablePath, scheme = 'light') {
  const puppeteer = createRequire(resolve(build, 'package.json'))('puppeteer-core');
  const common = { executablePath, headless: true, timeout: 60_000, protocolTimeout: 60_000 };
  if (engine === 'firefox') {
    // A fresh profile, which puppeteer-core makes in TMPDIR and removes when it closes.
    return puppeteer.launch({
      ...common,
      browser: 'firefox',
      extraPrefsFirefox: firefoxPreferences[scheme],
    });
  }
  return puppeteer.launch({
    ...common,
    browser: 'chrome',
    protocol: 'webDriverBiDi',
    // puppeteer-core hides the scrollbars of a headless Chromium; a user sees them.
    ignoreDefaultArgs: ['--hide-scrollbars'],
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      // Chromium's sandbox refuses to start as root, and is needed by no one else.
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      ...chromiumSwitches[scheme],
    ],
  });
}
