// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// Runs a WASI (preview 1) program under Node.js as a terminal runs a program:
//
//   node wasi-run.mjs PROGRAM.wasm [ARGUMENT...]
//
// The arguments go through as they are, PROGRAM.wasm first as argv[0]; the environment is
// empty; the program's standard input, output and error are this process's descriptors 0, 1
// and 2, written to directly, so each of its writes stays one write. It sees no directory.
// This process exits with the program's exit status; 134, as a shell reports abort(), if the
// module traps (abort() and unreachable code end a WebAssembly program that way); 126 if the
// module cannot be compiled or started; 127 if it cannot be read.

import { readFileSync } from 'node:fs';
import { basename } from 'node:path';

const name = basename(process.argv[1]);

// Node warns on standard error that WASI is experimental, once node:wasi is loaded. Standard
// error belongs to the program: drop that warning, and print any other as Node would. The
// filter is in place before the dynamic import below, which is what emits it.
process.removeAllListeners('warning');
process.on('warning', (warning) => {
    if (warning.name !== 'ExperimentalWarning') {
        console.error(`(node:${process.pid}) ${warning.name}: ${warning.message}`);
    }
});
const { WASI } = await import('node:wasi');

const [program, ...args] = process.argv.slice(2);
if (program === undefined) {
    console.error(`usage: node ${name} PROGRAM.wasm [ARGUMENT...]`);
    process.exit(2);
}

let bytes;
try {
    bytes = readFileSync(program);
} catch (error) {
    console.error(`${name}: ${program}: ${error.message}`);
    process.exit(127);
}

const wasi = new WASI({
    version: 'preview1',
    args: [program, ...args],
    env: {},
    stdin: 0,
    stdout: 1,
    stderr: 2,
    // Without it, the program's proc_exit would end Node at once, status and all; with it,
    // start() returns the status, and a trap is told apart from an exit.
    returnOnExit: true,
});

let instance;
try {
    const module = await WebAssembly.compile(bytes);
    instance = await WebAssembly.instantiate(module, wasi.getImportObject());
} catch (error) {
    console.error(`${name}: ${program}: ${error.message}`);
    process.exit(126);
}

try {
    process.exitCode = wasi.start(instance);
} catch (error) {
    const trapped = error instanceof WebAssembly.RuntimeError;
    console.error(`${name}: ${program}: ${trapped ? 'trap: ' : ''}${error.message}`);
    process.exitCode = trapped ? 134 : 126;
}
