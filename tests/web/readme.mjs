// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// The README's figures of the web page against the site the build put together: the module's
// bytes, and the site's files, bytes and bytes with each file gzip -9'd. Each is said once, in
// its sentence of "In a web browser"; any other count of bytes or files there is one that no
// test checks, and fails too. Each failure names the README's line to change.
//
//   node readme.mjs README SITE

import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

const [readme, site] = process.argv.slice(2);
if (!site || !statSync(site, { throwIfNoEntry: false })?.isDirectory()) {
  console.log('skipped: no web page was built (it needs npm and wasm-opt, and CHOOCHOO_WEB on)');
  process.exit(77);
}
const files = readdirSync(site, { recursive: true })
  .map((path) => join(site, path))
  .filter((path) => statSync(path).isFile());
const gzipped = (path) => {
  const { status, stdout } = spawnSync('gzip', ['-9nc', path], { maxBuffer: 1 << 26 });
  if (status !== 0) {
    throw new Error(`gzip -9 ${path} failed`);
  }
  return stdout.length;
};
const sum = (values) => values.reduce((a, b) => a + b, 0);
const built = {
  'the module': [statSync(join(site, 'choochoo.wasm')).size],
  "the site's files, bytes and gzip -9'd bytes": [
    files.length,
    sum(files.map((path) => statSync(path).size)),
    sum(files.map(gzipped)),
  ],
};
// Where the README says each, a number as [\d,]+.
const sentences = {
  'the module': /`wasm-opt -Oz` \(([\d,]+) bytes\)/g,
  "the site's files, bytes and gzip -9'd bytes":
    /The site is ([\d,]+) files, ([\d,]+) bytes, ([\d,]+) with each file\s+`gzip -9`'d/g,
};

const lines = readFileSync(readme, 'utf8').split('\n');
const start = lines.indexOf('## In a web browser');
const end = lines.findIndex((line, i) => i > start && line.startsWith('## '));
const section = lines.slice(start, end).join('\n');
const lineOf = (index) => start + 1 + section.slice(0, index).split('\n').length - 1;
const failures = [];
const checked = new Set();
if (start < 0) {
  failures.push(`${readme}: no section "## In a web browser"`);
}
for (const [what, pattern] of Object.entries(sentences)) {
  const found = [...section.matchAll(pattern)];
  if (found.length !== 1) {
    failures.push(`${readme}: says ${what} ${found.length} times, not once (${pattern.source})`);
    continue;
  }
  const [match] = found;
  const said = match.slice(1).map((figure) => Number(figure.replaceAll(',', '')));
  const wanted = built[what].map((figure) => figure.toLocaleString('en-US'));
  if (JSON.stringify(said) !== JSON.stringify(built[what])) {
    failures.push(
      `${readme}:${lineOf(match.index)}: says ${what} ${match.slice(1).join(', ')}; the build makes ${wanted.join(', ')}`,
    );
  }
  for (let i = match.index; i < match.index + match[0].length; i++) {
    checked.add(i);
  }
}
for (const match of section.matchAll(/\b\d[\d,.]*\s*(bytes|files|[KM]B)\b/g)) {
  if (!checked.has(match.index)) {
    failures.push(`${readme}:${lineOf(match.index)}: "${match[0]}": a figure that no test checks`);
  }
}
for (const failure of failures) {
  console.log(failure);
}
console.log(
  failures.length ? 'FAILED' : `the README's figures are the site's: ${JSON.stringify(built)}`,
);
process.exit(failures.length ? 1 : 0);
