// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// Runs choochoo.wasm as a terminal would: its standard output drawn in a terminal pane and
// kept as text, its standard error in red and apart, and its exit status. The module is
// compiled once; each run is a fresh instance of it, since a WASI program starts only once.
//
// For trying what the program does when its output cannot be written, ?stdout=ENOSPC (a
// full disk) or ?stdout=EIO (a failing device) makes every write to standard output fail so.

import { Terminal } from './lib/xterm/xterm.mjs';
import { ConsoleStdout, File, OpenFile, WASI, wasi } from './lib/browser_wasi_shim/index.js';

const button = document.getElementById('run');
const status = document.getElementById('status');
const stdoutText = document.getElementById('stdout');
const stderrText = document.getElementById('stderr');

// convertEol: the program ends its lines with a bare \n, which on a terminal only moves down.
const terminal = new Terminal({
  convertEol: true,
  disableStdin: true,
  cursorInactiveStyle: 'none',
  rows: 24,
  cols: 48,
  fontFamily: 'ui-monospace, monospace',
});
terminal.open(document.getElementById('terminal'));

const failures = { ENOSPC: wasi.ERRNO_NOSPC, EIO: wasi.ERRNO_IO };
const failure = new URLSearchParams(location.search).get('stdout');
const failing = failure !== null && Object.hasOwn(failures, failure);

// Standard output as a full disk or a failing device has it: every write fails.
class FailingOutput extends ConsoleStdout {
  constructor(errno) {
    super(() => {});
    this.errno = errno;
  }

  fd_write() {
    return { ret: this.errno, nwritten: 0 };
  }
}

function show(state, text, exitStatus) {
  status.dataset.state = state;
  if (exitStatus === undefined) {
    delete status.dataset.exitStatus;
  } else {
    status.dataset.exitStatus = String(exitStatus);
  }
  status.textContent = text;
}

// A failure the page explains in words of its own.
class Failure extends Error {}

async function compile() {
  let response;
  try {
    response = await fetch('choochoo.wasm');
  } catch (error) {
    throw new Failure(`choochoo.wasm could not be fetched: ${error.message}`);
  }
  if (!response.ok) {
    throw new Failure(
      `choochoo.wasm could not be fetched: ${response.status} ${response.statusText}`,
    );
  }
  // Compiling while it downloads needs the server to say application/wasm; many servers say
  // application/octet-stream, and then the bytes are compiled once they are all in.
  try {
    return { module: await WebAssembly.compileStreaming(response.clone()) };
  } catch (error) {
    if (!(error instanceof TypeError)) {
      throw new Failure(`choochoo.wasm is not a module this browser can load: ${error.message}`);
    }
  }
  const type = response.headers.get('Content-Type') || 'no type';
  try {
    const module = await WebAssembly.compile(await response.arrayBuffer());
    return { module, note: ` (served as ${type}, not application/wasm: compiled from its bytes)` };
  } catch (error) {
    throw new Failure(`choochoo.wasm is not a module this browser can load: ${error.message}`);
  }
}

let compiled;
let running = false;

async function run() {
  if (running) {
    return;
  }
  running = true;
  button.setAttribute('aria-disabled', 'true');
  terminal.write('\x1bc');
  stdoutText.textContent = '';
  stderrText.textContent = '';
  try {
    compiled ??= await compile();
    show('running', 'Running…');
    const stdout = new TextDecoder();
    const stderr = new TextDecoder();
    const output = failing
      ? new FailingOutput(failures[failure])
      : new ConsoleStdout((bytes) => {
          terminal.write(bytes);
          stdoutText.textContent += stdout.decode(bytes, { stream: true });
        });
    const errors = new ConsoleStdout((bytes) => {
      const text = stderr.decode(bytes, { stream: true });
      terminal.write(`\x1b[31m${text}\x1b[0m`);
      stderrText.textContent += text;
    });
    const shim = new WASI(['choochoo'], [], [new OpenFile(new File([])), output, errors]);
    const instance = await WebAssembly.instantiate(compiled.module, {
      wasi_snapshot_preview1: shim.wasiImport,
    });
    let exitStatus;
    try {
      exitStatus = shim.start(instance);
    } catch (error) {
      throw new Failure(`The program stopped: ${error.message}`);
    }
    // Until the terminal has taken in all it was given, and drawn it at the next frame (or
    // soon, in a tab that is not shown and draws no frames).
    await new Promise((resolve) => terminal.write('', resolve));
    await new Promise((resolve) => {
      requestAnimationFrame(() => resolve());
      setTimeout(resolve, 250);
    });
    performance.mark('choochoo-drawn');
    const how = failing ? `; every write to its standard output failed with ${failure}` : '';
    show('exited', `Exited with status ${exitStatus}${how}${compiled.note ?? ''}.`, exitStatus);
  } catch (error) {
    show('failed', error instanceof Failure ? error.message : `The page failed: ${error}`);
    compiled = undefined;
  } finally {
    running = false;
    button.setAttribute('aria-disabled', 'false');
  }
}

if (failure !== null && !failing) {
  show('failed', `?stdout=${failure}: the page knows only ?stdout=ENOSPC and ?stdout=EIO.`);
} else {
  button.addEventListener('click', run);
  run();
}
