// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// A static server, as the simplest hosts serve a site, with the strictest policy a static
// site can set. replace makes a file missing or broken; gzip is a host that compresses.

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
    if (!file.startsWith(root + sep) || !(await stat(file).catch(() => null))?.isFile()) {
      return send(404, 'text/plain', 'not found\n');
    }
    send(200, typeOf(relative), await readFile(file));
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
