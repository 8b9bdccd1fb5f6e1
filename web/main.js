// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// Runs choochoo.wasm as a terminal would: its standard output drawn in a terminal pane and
// kept as text, its standard error in red and apart, and its exit status. The module is
// compiled once; each run is a fresh instance of it, since a WASI program starts only once.
//
// The program runs, and its text is shown, before the terminal's library is compiled: that
// library is by far the largest script, and its compile would hold the run up. The terminal
// then draws what the run wrote.
//
// For trying what the program does when its output cannot be written, ?stdout=ENOSPC (a
// full disk) or ?stdout=EIO (a failing device) makes every write to standard output fail so.

// The shim is bundled into this script by the build (esbuild): one file to fetch, not eight.
import { ConsoleStdout, File, OpenFile, WASI, wasi } from '@bjorn3/browser_wasi_shim';

const button = document.getElementById('run');
const status = document.getElementById('status');
const stdoutText = document.getElementById('stdout');
const stderrText = document.getElementById('stderr');
const box = document.getElementById('terminal');

// The widest the terminal gets, and the narrowest: below that, lines wrap.
const columns = { most: 48, least: 20 };
const font = { family: 'ui-monospace, monospace', size: 15 };

let terminal;
let waiting = [];
const draw = (data) => (terminal ? terminal.write(data) : waiting.push(data));

// As many columns as the box has room for, up to the most, with cells cell pixels wide: the
// terminal never runs past its box, and a long line wraps rather than needing a scroll across.
function columnsFor(cell) {
  const style = getComputedStyle(box);
  const room = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  if (!(cell > 0) || !(room > 0)) {
    return columns.most;
  }
  return Math.max(columns.least, Math.min(columns.most, Math.floor(room / cell)));
}

// Before the terminal is made, its cell as the font gives it (as xterm measures it), so that
// it is made at its width rather than drawn once and again.
function measuredCell() {
  const probe = document.createElement('span');
  probe.style.cssText = `position: absolute; visibility: hidden; white-space: pre;
    font-family: ${font.family}; font-size: ${font.size}px`;
  probe.textContent = 'W'.repeat(32);
  box.append(probe);
  const cell = probe.getBoundingClientRect().width / 32;
  probe.remove();
  return cell;
}

// Once drawn, by the cell xterm drew.
function fit() {
  const cell = box.querySelector('.xterm-screen').getBoundingClientRect().width / terminal.cols;
  const cols = columnsFor(cell);
  if (cols !== terminal.cols) {
    terminal.resize(cols, terminal.rows);
  }
}

// xterm's stylesheet, which only the terminal needs: in the page's head, it would hold up
// the text.
const stylesheet = (href) =>
  new Promise((resolve, reject) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    link.onload = resolve;
    link.onerror = () => reject(new Error(`${href} could not be fetched`));
    document.head.append(link);
  });

// The terminal, made the first time it is asked for: it takes in what the run has written,
// and then is put in its box and drawn.
let loading;
function loadTerminal() {
  loading ??= Promise.all([
    import('./lib/xterm/xterm.mjs'),
    stylesheet('lib/xterm/xterm.css'),
  ]).then(
    async ([{ Terminal }]) => {
      // convertEol: the program ends its lines with a bare \n, which on a terminal only moves
      // down.
      terminal = new Terminal({
        convertEol: true,
        disableStdin: true,
        cursorInactiveStyle: 'none',
        rows: 24,
        cols: columnsFor(measuredCell()),
        fontFamily: font.family,
        fontSize: font.size,
        // xterm's own red, #cd3131, is 4.1:1 on its black; this one 5.9:1.
        theme: { red: '#f14c4c' },
      });
      // xterm takes Tab for itself even with disableStdin, so that the focus could never
      // leave it: Tab and Shift+Tab go on to the browser, which moves the focus.
      terminal.attachCustomKeyEventHandler((event) => event.key !== 'Tab');
      for (const data of waiting) {
        terminal.write(data);
      }
      waiting = [];
      await new Promise((resolve) => terminal.write('', resolve));
      terminal.open(box);
      fit();
      new ResizeObserver(fit).observe(box);
    },
    (error) => {
      loading = undefined;
      throw new Failure(
        `The terminal's library, lib/xterm/, could not be loaded: ${error.message}`,
      );
    },
  );
  return loading;
}

// The next frame, when what was just written is on screen (or soon, in a tab that is not
// shown and draws no frames).
const nextFrame = () =>
  new Promise((resolve) => {
    requestAnimationFrame(() => resolve());
    setTimeout(resolve, 250);
  });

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
  draw('\x1bc');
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
          draw(bytes);
          stdoutText.textContent += stdout.decode(bytes, { stream: true });
        });
    const errors = new ConsoleStdout((bytes) => {
      const text = stderr.decode(bytes, { stream: true });
      draw(`\x1b[31m${text}\x1b[0m`);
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
    // The text is whole: it is on screen at the next frame. Meanwhile the terminal is loaded
    // (the first time) and takes in all it was given, and draws it at the frame after.
    const textShown = nextFrame().then(() => performance.mark('choochoo-text'));
    await loadTerminal();
    await new Promise((resolve) => terminal.write('', resolve));
    await nextFrame();
    performance.mark('choochoo-drawn');
    await textShown;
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

if (location.protocol === 'file:') {
  // index.html's script has said that the page needs a web server. A browser that loads a
  // module from a file all the same (Firefox) runs nothing either, rather than contradict it.
} else if (failure !== null && !failing) {
  show('failed', `?stdout=${failure}: the page knows only ?stdout=ENOSPC and ?stdout=EIO.`);
} else {
  button.addEventListener('click', run);
  run();
}
