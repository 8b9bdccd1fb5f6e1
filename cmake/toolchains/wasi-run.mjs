// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// Runs a WASI (preview 1) program as a terminal runs one: node wasi-run.mjs PROGRAM.wasm [ARG...]
// Its arguments as they are, PROGRAM.wasm first; an empty environment; no directory; this
// process's descriptors 0, 1 and 2, written to directly, each write one write. It exits with
// the program's status; 134, as a shell reports abort(), if the module traps (as abort()
// does); 126 if it cannot be compiled or started; 127 if it cannot be read.

import { readFileSync } from 'node:fs';
import { basename } from 'node:path';

const name = basename(process.argv[1]);

// Node warns on standard error, the program's, that WASI is experimental, once node:wasi is
// loaded: that warning is dropped, before the import that emits it; any other is printed.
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
    // start() returns the status, where proc_exit would end Node: a trap is told apart.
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
