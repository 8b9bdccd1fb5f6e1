# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# WASI, which CMake 3.25 does not know: a program is one statically linked WebAssembly module,
# PROGRAM.wasm. No shared libraries, no dynamic loader.
set(WASI 1)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set(CMAKE_STATIC_LIBRARY_PREFIX lib)
set(CMAKE_STATIC_LIBRARY_SUFFIX .a)
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
