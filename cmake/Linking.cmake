# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# How choochoo is linked. Nearly all of a dynamic build's run is the loader mapping the shared
# C++ runtime, so by default choochoo is a static PIE: it starts about as cheaply as /bin/true
# and keeps what the toolchain gives every program (ASLR, RELRO, a non-executable stack).
# Where a static PIE does not link and run, a plain static program; only then a dynamic one.
# Each outcome says what it builds, in one line.

include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)

# Checks that a program linked with the given options links without a warning (a linker that
# ignores an option says so and goes on) and runs, under the emulator when cross-compiling.
function(choochoo_check_link result)
  set(CMAKE_REQUIRED_FLAGS ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN})
  set(CMAKE_REQUIRED_QUIET ON)
  set(probe "#include <iostream>\nint main() { std::cout << \"choo\" << std::endl; }")
  # A WASI program of this build brings what -fstack-protector needs, which wasi-libc lacks
  # (src/stack_protector_wasi.cpp); so does the probe.
  if(WASI)
    string(PREPEND probe "extern \"C\" { unsigned long __stack_chk_guard = 1; "
      "[[noreturn]] void __stack_chk_fail() { __builtin_trap(); } }\n")
  endif()
  check_cxx_source_compiles("${probe}" ${result}_LINKS FAIL_REGEX "[Ww]arning|ignored")
  if(NOT ${result}_LINKS)
    set(${result} OFF PARENT_SCOPE)
  elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "choochoo: no CMAKE_CROSSCOMPILING_EMULATOR: ${ARGN} links, but is not run")
    set(${result} ON PARENT_SCOPE)
  else()
    check_cxx_source_runs("${probe}" ${result}_RUNS)
    set(${result} ${${result}_RUNS} PARENT_SCOPE)
  endif()
endfunction()

set(CHOOCHOO_LINK dynamic)
if(WASI)
  # WASI has no shared libraries and no loader: a program is one WebAssembly module with its C
  # and C++ runtimes in it, and has no address of its own, so no PIE. Its stack goes first in
  # its memory, below the data, so that a stack overflow traps instead of overwriting them.
  choochoo_check_link(CHOOCHOO_STATIC_RUNS -Wl,--stack-first)
  if(NOT CHOOCHOO_STATIC_RUNS)
    message(FATAL_ERROR "choochoo: a WebAssembly module with its stack first does not link and run")
  endif()
  set(CHOOCHOO_LINK static)
  target_link_options(choochoo PRIVATE -Wl,--stack-first)
  add_library(choochoo_stack_protector OBJECT src/stack_protector_wasi.cpp)
  target_link_libraries(choochoo PRIVATE choochoo_stack_protector)
  message(STATUS "choochoo: linking one WebAssembly module, wasi-libc, libc++, libc++abi and "
    "our stack protector's guard in it, its stack first in memory")
elseif(CHOOCHOO_STATIC AND CMAKE_POSITION_INDEPENDENT_CODE AND NOT WIN32)
  choochoo_check_link(CHOOCHOO_STATIC_PIE -static-pie)
  # Packed relative relocations take most of a static PIE's start-up relocation work away.
  # An older C library links such a program that then crashes at start, hence a run.
  if(CHOOCHOO_STATIC_PIE)
    choochoo_check_link(CHOOCHOO_RELR -static-pie -Wl,-z,pack-relative-relocs)
  endif()
  if(CHOOCHOO_RELR)
    set(CHOOCHOO_LINK static-pie)
    target_link_options(choochoo PRIVATE -static-pie -Wl,-z,pack-relative-relocs)
    message(STATUS "choochoo: linking a static PIE with packed relative relocations")
  elseif(CHOOCHOO_STATIC_PIE)
    set(CHOOCHOO_LINK static-pie)
    target_link_options(choochoo PRIVATE -static-pie)
    message(STATUS "choochoo: linking a static PIE; packed relative relocations do not run here")
  else()
    message(STATUS "choochoo: a static PIE does not link and run here")
  endif()
endif()
if(CHOOCHOO_STATIC AND CHOOCHOO_LINK STREQUAL "dynamic" AND NOT WASI)
  choochoo_check_link(CHOOCHOO_STATIC_RUNS -static)
  if(CHOOCHOO_STATIC_RUNS)
    set(CHOOCHOO_LINK static)
    target_link_options(choochoo PRIVATE -static)
    if(WIN32)
      message(STATUS "choochoo: linking statically: no DLL but the system's")
    else()
      message(STATUS "choochoo: linking statically without PIE: no address-space randomisation")
    endif()
  else()
    message(STATUS "choochoo: a static program does not link and run here; linking dynamically")
  endif()
elseif(NOT CHOOCHOO_STATIC AND NOT WASI)
  message(STATUS "choochoo: linking dynamically (CHOOCHOO_STATIC is OFF)")
endif()

# A dynamic link follows CMAKE_POSITION_INDEPENDENT_CODE; for a static one the -pie or -no-pie
# this adds would undo the choice above.
if(CHOOCHOO_LINK STREQUAL "dynamic")
  include(CheckPIESupported)
  check_pie_supported()
endif()

choochoo_check_link(CHOOCHOO_GC_SECTIONS -Wl,--gc-sections)
if(CHOOCHOO_GC_SECTIONS)
  target_link_options(choochoo PRIVATE -Wl,--gc-sections)
endif()

# A PE header holds the time of the link, unless told not to: the same sources then link to
# different bytes.
if(WIN32)
  choochoo_check_link(CHOOCHOO_NO_TIMESTAMP -Wl,--no-insert-timestamp)
  if(CHOOCHOO_NO_TIMESTAMP)
    target_link_options(choochoo PRIVATE -Wl,--no-insert-timestamp)
  endif()
endif()

# Read back by the release test, which checks the binary against them.
set(CHOOCHOO_LINK ${CHOOCHOO_LINK} CACHE INTERNAL "How choochoo is linked: static-pie, static or dynamic")
if(CHOOCHOO_RELR)
  set(CHOOCHOO_PACKED_RELOCATIONS ON CACHE INTERNAL "Linked with packed relative relocations")
else()
  set(CHOOCHOO_PACKED_RELOCATIONS OFF CACHE INTERNAL "Linked with packed relative relocations")
endif()
