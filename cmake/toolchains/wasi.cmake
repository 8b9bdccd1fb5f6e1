# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 lld-14 nodejs
# WebAssembly with WASI (preview 1): clang++ 14 with Debian's wasi-libc and libc++ for wasm32,
# linked by wasm-ld (lld-14), run under Node.js through wasi-run.mjs.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})  # Platform/WASI.cmake
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# libc++abi for wasm32 is built without exceptions.
set(CMAKE_CXX_FLAGS_INIT -fno-exceptions)
set(CMAKE_POSITION_INDEPENDENT_CODE OFF CACHE BOOL "A module has no address to be independent of")
find_program(CMAKE_STRIP llvm-strip-14)
find_program(CMAKE_OBJDUMP llvm-objdump-14)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An absolute path, which the tests start the program through. Tested under Node.js 20 only:
# Debian 12's nodejs 18 could not be tried beside it, as it loads its modules from the
# /usr/share/nodejs of Debian's other packages ("Cannot load externalized builtin").
find_program(CHOOCHOO_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CHOOCHOO_NODE} ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
