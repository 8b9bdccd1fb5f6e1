// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// A static server for the page's tests, as the simplest hosts serve a site: the files of one
// folder below a path, on 127.0.0.1 and a port the system picks, each sent with the strictest
// policy a static site can set (policy) as a Content-Security-Policy header.
//
//   const server = await serve(root, { prefix: '/sub/path/', wasmType, replace, gzip });
//   server.url  the page's address          await server.close()
//   server.served  the paths it was asked for, in order
//
// wasmType is what .wasm is sent as (application/wasm by default); replace maps a file's
// path in the site to { status, body } sent instead of it (a missing or broken file); with gzip,
// each body is sent gzip -9'd to a browser that accepts it, as a host that compresses does.

import { createServer } from 'node:http';
import { gzipSync } from 'node:zlib';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, resolve, sep } from 'node:path';

export const policy = [
  "default-src 'none'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self'",
  "img-src 'self'",
  "connect-src 'self'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
};

export async function serve(
  root,
  { prefix = '/', wasmType = 'application/wasm', replace = {}, gzip = false } = {},
) {
  root = resolve(root);
  const served = [];
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    const send = (status, type, body) => {
      served.push(path);
      const compress = gzip && /\bgzip\b/.test(request.headers['accept-encoding'] ?? '');
      response.writeHead(status, {
        'Content-Type': type,
        'Cache-Control': 'no-store',
        'Content-Security-Policy': policy,
        ...(compress && { 'Content-Encoding': 'gzip' }),
      });
      response.end(compress ? gzipSync(body, { level: 9 }) : body);
    };
    if (!path.startsWith(prefix)) {
      return send(404, 'text/plain', 'not found\n');
    }
    let relative = path.slice(prefix.length);
    if (relative === '' || relative.endsWith('/')) {
      relative += 'index.html';
    }
    if (relative in replace) {
      const { status = 200, body = '' } = replace[relative];
      return send(status, status === 200 ? typeOf(relative) : 'text/plain', body);
    }
    const file = resolve(join(root, relative));
    try {
      if (!file.startsWith(root + sep) || !(await stat(file)).isFile()) {
        throw new Error('not a file of the site');
      }
      send(200, typeOf(relative), await readFile(file));
    } catch {
      send(404, 'text/plain', 'not found\n');
    }
  });
  const typeOf = (name) =>
    extname(name) === '.wasm' ? wasmType : (types[extname(name)] ?? 'application/octet-stream');
  await new Promise((done, failed) => {
    server.once('error', failed);
    server.listen(0, '127.0.0.1', done);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}${encodeURI(prefix)}`,
    served,
    close: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(done));
    },
  };
}
