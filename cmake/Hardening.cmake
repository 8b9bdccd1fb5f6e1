# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# Compiler and linker hardening, as the OpenSSF compiler-hardening guide recommends, in every
# build type. Each flag is tried with the build's own flags and kept only where the compiler
# and linker take it without an error or a warning; one configure line names what was left out.
#
# Ours go in front of CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS, so that a packager's
# CXXFLAGS and LDFLAGS, which come after, can still change any of them.

include(CheckCXXSourceCompiles)

string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(CHOOCHOO_BUILD_FLAGS "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")

# Keeps FLAGS (one flag, or a pair that belongs together) in LIST if a program compiled and
# linked with them builds without a diagnostic.
function(choochoo_try_flag list kind)
  set(flags ${ARGN})
  foreach(flag IN LISTS flags)
    if(flag IN_LIST not_applicable)
      set(left_out ${left_out} ${flags} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  string(MAKE_C_IDENTIFIER "CHOOCHOO_HAS${flags}" result)
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_FLAGS "${CHOOCHOO_BUILD_FLAGS}")
  if(kind STREQUAL "LINK")
    set(CMAKE_REQUIRED_LINK_OPTIONS ${flags})
  else()
    list(JOIN flags " " joined)
    string(APPEND CMAKE_REQUIRED_FLAGS " ${joined}")
  endif()
  check_cxx_source_compiles("#include <cstring>\nint main(int argc, char**) { return argc - 1; }"
    ${result} FAIL_REGEX "[Ww]arning|ignored|not supported|unrecognized|unknown")
  if(${result})
    set(${list} ${${list}} ${flags} PARENT_SCOPE)
  else()
    set(left_out ${left_out} ${flags} PARENT_SCOPE)
  endif()
endfunction()

set(compile_flags)
set(link_flags)
set(left_out)

# Flags that the toolchain takes but that cannot act on the target: left out without a probe,
# and named with the rest.
set(not_applicable)
if(WASI)
  # wasi-libc has no checked functions for _FORTIFY_SOURCE to call (the stack protector's guard
  # it lacks too, but src/stack_protector_wasi.cpp brings that). A WebAssembly module's code and
  # return addresses lie outside its memory, and it has no GOT: nothing for RELRO, BIND_NOW or a
  # non-executable stack to protect, and wasm-ld ignores -z options that it does not know.
  set(not_applicable -D_FORTIFY_SOURCE=3 -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
endif()

# _FORTIFY_SOURCE needs optimisation (glibc warns without it), and a packager who sets it
# has the last word; -U first, since some compilers define it already.
if(CHOOCHOO_BUILD_FLAGS MATCHES "_FORTIFY_SOURCE")
  message(STATUS "choochoo: _FORTIFY_SOURCE is set by CMAKE_CXX_FLAGS; keeping that")
else()
  choochoo_try_flag(compile_flags COMPILE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
endif()
choochoo_try_flag(compile_flags COMPILE -D_GLIBCXX_ASSERTIONS)
foreach(flag -fstack-protector-strong -fstack-clash-protection -ftrivial-auto-var-init=zero)
  # Windows probes every large stack frame itself (___chkstk_ms), and GCC 12 for mingw-w64
  # crashes on a frame of 16 KiB or more with stack-clash protection.
  if(WIN32 AND flag STREQUAL "-fstack-clash-protection")
    list(APPEND left_out ${flag})
    continue()
  endif()
  choochoo_try_flag(compile_flags COMPILE ${flag})
endforeach()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  choochoo_try_flag(compile_flags COMPILE -fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  choochoo_try_flag(compile_flags COMPILE -mbranch-protection=standard)
endif()

# Full RELRO: every relocation done at start, then the GOT made read-only for the whole run.
# Windows has its own: address-space randomisation, above 4 GiB too, and no executing data.
if(WIN32)
  set(flags -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
else()
  set(flags -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
endif()
foreach(flag IN LISTS flags)
  choochoo_try_flag(link_flags LINK ${flag})
endforeach()

# Debug info (a distribution builds with -g) names the source and build directories; mapped
# to ".", the same sources build the same bytes wherever they lie. The nested build directory
# comes last, so that it is matched first. These flags hold paths, which may hold spaces: the
# option is tried with a path that has none, and the flags themselves stay a list, which
# CMakeLists.txt gives the program's target, never words of a flags string.
set(CHOOCHOO_PATH_FLAGS)
set(prefix_map)
choochoo_try_flag(prefix_map COMPILE -ffile-prefix-map=/choochoo=.)
if(prefix_map)
  set(CHOOCHOO_PATH_FLAGS
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()

list(JOIN compile_flags " " compile_flags)
list(JOIN link_flags " " link_flags)
string(PREPEND CMAKE_CXX_FLAGS "${compile_flags} ")
string(PREPEND CMAKE_EXE_LINKER_FLAGS "${link_flags} ")

if(left_out)
  list(JOIN left_out " " left_out)
  message(STATUS "choochoo: hardening left out, not taken by this toolchain or not acting on "
    "this target: ${left_out}")
else()
  message(STATUS "choochoo: hardened with every flag asked for")
endif()
