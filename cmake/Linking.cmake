# SPDX-License-Identifier: MIT
#
# How choochoo is linked. Nearly all of a dynamic build's run is the loader mapping the shared
# C++ runtime, so by default choochoo is a static PIE: it starts about as cheaply as /bin/true
# and keeps what the toolchain gives every program (ASLR, RELRO, a non-executable stack).
# Each fallback says what it builds instead, in one line.

include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)
include(CheckLinkerFlag)

# Checks that a program linked with the given options runs; when cross-compiling, that it links.
function(choochoo_check_link result)
  set(CMAKE_REQUIRED_FLAGS ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN})
  set(CMAKE_REQUIRED_QUIET ON)
  set(probe "#include <iostream>\nint main() { std::cout << \"choo\" << std::endl; }")
  if(CMAKE_CROSSCOMPILING)
    check_cxx_source_compiles("${probe}" ${result})
  else()
    check_cxx_source_runs("${probe}" ${result})
  endif()
endfunction()

set(CHOOCHOO_LINK dynamic)
if(CHOOCHOO_STATIC AND CMAKE_POSITION_INDEPENDENT_CODE)
  choochoo_check_link(CHOOCHOO_STATIC_PIE_RUNS -static-pie)
  # Packed relative relocations take most of a static PIE's start-up relocation work away.
  # An older C library links such a program that then crashes at start, hence a run.
  choochoo_check_link(CHOOCHOO_RELR_RUNS -static-pie -Wl,-z,pack-relative-relocs)
  if(CHOOCHOO_RELR_RUNS)
    set(CHOOCHOO_LINK static-pie)
    target_link_options(choochoo PRIVATE -static-pie -Wl,-z,pack-relative-relocs)
    message(STATUS "choochoo: linking a static PIE with packed relative relocations")
  elseif(CHOOCHOO_STATIC_PIE_RUNS)
    set(CHOOCHOO_LINK static-pie)
    target_link_options(choochoo PRIVATE -static-pie)
    message(STATUS "choochoo: linking a static PIE; packed relative relocations do not run here")
  else()
    message(STATUS "choochoo: a static PIE does not link here; linking the toolchain's default dynamic PIE")
  endif()
elseif(CHOOCHOO_STATIC)
  choochoo_check_link(CHOOCHOO_STATIC_RUNS -static)
  if(CHOOCHOO_STATIC_RUNS)
    set(CHOOCHOO_LINK static)
    target_link_options(choochoo PRIVATE -static)
    message(STATUS "choochoo: linking statically without PIE: no address-space randomisation")
  else()
    message(STATUS "choochoo: a static program does not link here; linking dynamically")
  endif()
else()
  message(STATUS "choochoo: linking dynamically (CHOOCHOO_STATIC is OFF)")
endif()

# A dynamic link follows CMAKE_POSITION_INDEPENDENT_CODE; for a static one the -pie or -no-pie
# this adds would undo the choice above.
if(CHOOCHOO_LINK STREQUAL "dynamic")
  include(CheckPIESupported)
  check_pie_supported()
endif()

check_linker_flag(CXX -Wl,--gc-sections CHOOCHOO_GC_SECTIONS)
if(CHOOCHOO_GC_SECTIONS)
  target_link_options(choochoo PRIVATE -Wl,--gc-sections)
endif()

# Read back by the release test, which checks the binary against it.
set(CHOOCHOO_LINK ${CHOOCHOO_LINK} CACHE INTERNAL "How choochoo is linked: static-pie, static or dynamic")
