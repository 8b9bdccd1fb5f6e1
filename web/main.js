// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// Runs choochoo.wasm as a terminal would: each write of its standard output appended to the
// page's log as it comes, its standard error to a log of its own, and its exit status. The
// module is fetched and compiled at once; each run is a fresh instance, as a WASI program
// starts only once. ?stdout=ENOSPC (a full disk) or ?stdout=EIO (a failing device) makes every
// write to standard output fail so.

// The shim is bundled into this script by the build (esbuild): one file to fetch, not eight.
import { ConsoleStdout, File, OpenFile, WASI, wasi } from '@bjorn3/browser_wasi_shim';

const button = document.getElementById('run');
const status = document.getElementById('status');
const stdoutLog = document.getElementById('stdout');
const stderrLog = document.getElementById('stderr');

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

// Each write appended to its log as it comes, decoded as a stream: a character split across
// two writes is whole.
function logOf(element) {
  const decoder = new TextDecoder();
  return new ConsoleStdout((bytes) => element.append(decoder.decode(bytes, { stream: true })));
}

// The next frame, when what was just written is on screen (or soon, in a tab that is not
// shown and draws no frames).
const nextFrame = () =>
  new Promise((resolve) => {
    requestAnimationFrame(() => resolve());
    setTimeout(resolve, 250);
  });

let compiled;
let running = false;

async function run() {
  if (running) {
    return;
  }
  running = true;
  button.setAttribute('aria-disabled', 'true');
  stdoutLog.classList.remove('said');
  stdoutLog.textContent = '';
  stderrLog.textContent = '';
  show('running', 'Running…');
  try {
    const { module, note = '' } = await (compiled ??= compile());
    const output = failing ? new FailingOutput(failures[failure]) : logOf(stdoutLog);
    const shim = new WASI(['choochoo'], [], [new OpenFile(new File([])), output, logOf(stderrLog)]);
    const instance = await WebAssembly.instantiate(module, {
      wasi_snapshot_preview1: shim.wasiImport,
    });
    let exitStatus;
    try {
      exitStatus = shim.start(instance);
    } catch (error) {
      throw new Failure(`The program stopped: ${error.message}`);
    }
    await nextFrame();
    performance.mark('choochoo-text');
    const how = failing ? `; every write to its standard output failed with ${failure}` : '';
    show('exited', `Exited with status ${exitStatus}${how}${note}.`, exitStatus);
  } catch (error) {
    show('failed', error instanceof Failure ? error.message : `The page failed: ${error}`);
    compiled = undefined;
  } finally {
    running = false;
    button.setAttribute('aria-disabled', 'false');
  }
}

// Opened from a file, the page says already that it needs a web server. A browser that loads a
// module from a file all the same (Firefox) runs nothing either, rather than contradict it.
if (location.protocol === 'file:') {
  show('failed', 'No web server: the page runs nothing from a file.');
} else if (failure !== null && !failing) {
  show('failed', `?stdout=${failure}: the page knows only ?stdout=ENOSPC and ?stdout=EIO.`);
} else {
  compiled = compile();
  compiled.catch(() => {});
  button.hidden = false;
  button.addEventListener('click', run);
  run();
}
