// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// scheme is light, dark, forced (the colours a high-contrast theme forces) or noscript
// (JavaScript off). Each engine takes it at start only: a browser for each.

import { createRequire } from 'node:module';
import { resolve } from 'node:path';

const chromiumArgs = [
  // Nothing asked of the network but what the page asks.
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  // The sandbox refuses root, and no one else needs it off.
  ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
];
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
  const firefox = engine === 'firefox';
  return puppeteer.launch({
    browser: firefox ? 'firefox' : 'chrome',
    protocol: 'webDriverBiDi',
    executablePath,
    headless: true,
    timeout: 60_000,
    protocolTimeout: 60_000,
    // Firefox's alone. Its profile: made fresh in TMPDIR, removed on close.
    extraPrefsFirefox: firefoxPreferences[scheme],
    // puppeteer-core hides a headless Chromium's scrollbars; a user sees them.
    ignoreDefaultArgs: ['--hide-scrollbars'],
    args: firefox ? [] : [...chromiumArgs, ...chromiumSwitches[scheme]],
  });
}
