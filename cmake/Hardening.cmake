# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# Compiler and linker hardening, as the OpenSSF compiler-hardening guide recommends, in every
# build type. This names the flags asked for; Linking.cmake probes them with the link, keeps
# those that the compiler and linker take, and puts them in front of the build's own flags.
# The release check (tests/release/hardening.sh) reads back what was asked for, from the cache
# (CHOOCHOO_PROBE_ASKED), and finds each flag in the program's compile or link.

include(${CMAKE_CURRENT_LIST_DIR}/Probe.cmake)

# The flags asked for, in the order configure names them (CHOOCHOO_HARDENING), and of those the
# ones to probe: the compiler's and the linker's. An entry is one flag, or a few that belong
# together, separated by spaces. One asked for but not probed is left out: it cannot act on
# this target.
set(CHOOCHOO_HARDENING)
set(CHOOCHOO_HARDENING_COMPILE)
set(CHOOCHOO_HARDENING_LINK)
macro(choochoo_ask kind)
  list(APPEND CHOOCHOO_HARDENING ${ARGN})
  if(NOT "${kind}" STREQUAL "LEFT_OUT")
    list(APPEND CHOOCHOO_HARDENING_${kind} ${ARGN})
  endif()
endmacro()

# _FORTIFY_SOURCE needs optimisation: without it glibc's headers check nothing (and their
# warning, in a system header, is never shown), so Linking.cmake leaves it out of a
# configuration where the probe finds that the compiler does not optimise. A packager who sets
# it has the last word: where a configuration's own flags set it, it is not asked for there
# (choochoo_asked). -U first, since some compilers define it already. wasi-libc has no
# checked functions for it to call.
set(choochoo_fortify "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
if(WASI)
  choochoo_ask(LEFT_OUT "${choochoo_fortify}")
else()
  choochoo_ask(COMPILE "${choochoo_fortify}")
endif()

# The C++ library's own checks of bounds and preconditions. -D_GLIBCXX_ASSERTIONS acts only on
# libstdc++: where the probe finds another library, Linking.cmake leaves it out and asks for
# that library's own switch instead, from choochoo_library_assertions.
choochoo_ask(COMPILE -D_GLIBCXX_ASSERTIONS)

# libc++'s switch for its checks, by its version (14, as people name it): libc++ 14 checks with
# _LIBCPP_DEBUG=0, and ignores the _LIBCPP_ENABLE_ASSERTIONS of 15 to 17; 18 has hardening
# modes in their place.
function(choochoo_library_assertions out library version)
  set(${out} "" PARENT_SCOPE)
  if(NOT library STREQUAL "libc++")
  elseif(version LESS 15)
    set(${out} -D_LIBCPP_DEBUG=0 PARENT_SCOPE)
  elseif(version LESS 18)
    set(${out} -D_LIBCPP_ENABLE_ASSERTIONS=1 PARENT_SCOPE)
  else()
    set(${out} -D_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_FAST PARENT_SCOPE)
  endif()
endfunction()

foreach(flag -fstack-protector-strong -fstack-clash-protection -ftrivial-auto-var-init=zero)
  # Windows probes every large stack frame itself (___chkstk_ms), and GCC 12 for mingw-w64
  # crashes on a frame of 16 KiB or more with stack-clash protection.
  if(WIN32 AND flag STREQUAL "-fstack-clash-protection")
    choochoo_ask(LEFT_OUT ${flag})
  else()
    choochoo_ask(COMPILE ${flag})
  endif()
endforeach()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  choochoo_ask(COMPILE -fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  choochoo_ask(COMPILE -mbranch-protection=standard)
endif()

# Full RELRO: every relocation done at start, then the GOT made read-only for the whole run.
# Windows has its own: address-space randomisation, above 4 GiB too, and no executing data.
# A WebAssembly module's code and return addresses lie outside its memory, and it has no GOT:
# nothing for RELRO, BIND_NOW or a non-executable stack to protect, and wasm-ld ignores -z
# options that it does not know.
if(WIN32)
  choochoo_ask(LINK -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
elseif(WASI)
  choochoo_ask(LEFT_OUT -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
else()
  choochoo_ask(LINK -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
endif()

# Debug info (a distribution builds with -g) names the source and build directories; mapped
# to ".", the same sources build the same bytes wherever they lie. These flags hold paths,
# which may hold spaces: the option is tried with a path that has none, and Linking.cmake
# gives the flags themselves to the program's target as a list, never as words of a string.
choochoo_ask(COMPILE -ffile-prefix-map=/choochoo=.)

# The hardening asked for in the configuration that the probes try (choochoo_config), as
# asked, asked_compile and asked_link: all of the above, less _FORTIFY_SOURCE where that
# configuration's own flags (CMAKE_CXX_FLAGS and CMAKE_CXX_FLAGS_<CONFIG>) set it, which
# fortify_set then says.
macro(choochoo_asked)
  set(asked ${CHOOCHOO_HARDENING})
  set(asked_compile ${CHOOCHOO_HARDENING_COMPILE})
  set(asked_link ${CHOOCHOO_HARDENING_LINK})
  set(fortify_set OFF)
  if("${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${choochoo_config}}" MATCHES "_FORTIFY_SOURCE")
    set(fortify_set ON)
    list(REMOVE_ITEM asked "${choochoo_fortify}")
    list(REMOVE_ITEM asked_compile "${choochoo_fortify}")
  endif()
endmacro()
