# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# How choochoo is linked. Nearly all of a dynamic build's run is the loader mapping the shared
# C++ runtime, so by default choochoo is a static PIE: it starts about as cheaply as /bin/true
# and keeps what the toolchain gives every program (ASLR, RELRO, a non-executable stack).
# Where a static PIE does not link and run, a plain static program; only then a dynamic one.
# Each outcome says what it builds, in one line.
#
# One probe (cmake/Probe.cmake) builds and runs a program with everything at once: the
# hardening of Hardening.cmake, the link and its extras. Only what fails is tried again.

# The links to try, best first, as "name|required flags|optional flags", the flags separated
# by spaces. Packed relative relocations take most of a static PIE's start-up relocation work
# away; an older C library links such a program that then crashes at start, hence the run.
# WASI has no shared libraries and no loader: a program is one WebAssembly module with its C
# and C++ runtimes in it, and has no address of its own, so no PIE. Its stack goes first in
# its memory, below the data, so that a stack overflow traps instead of overwriting them.
set(links)
if(WASI)
  list(APPEND links "static|-Wl,--stack-first|")
elseif(CHOOCHOO_STATIC AND CMAKE_POSITION_INDEPENDENT_CODE AND NOT WIN32)
  list(APPEND links "static-pie|-static-pie|-Wl,-z,pack-relative-relocs" "static|-static|" "dynamic||")
elseif(CHOOCHOO_STATIC)
  list(APPEND links "static|-static|" "dynamic||")
else()
  list(APPEND links "dynamic||")
endif()
# Every link drops unused sections. A PE header holds the time of the link, unless told not
# to: the same sources then link to different bytes.
set(link_extras -Wl,--gc-sections)
if(WIN32)
  list(APPEND link_extras -Wl,--no-insert-timestamp)
endif()

# The probe: a C++ program that starts, allocates, initialises a static once, throws and
# catches (where exceptions are on), and writes a line. Not through <iostream>, whose header
# alone would cost more than the rest of the probe: what can fail at the start of a static
# PIE is the C library relocating it, and the C++ runtime's pieces that follow. It holds what
# the build's flags make of the compiler, as a string that Probe.cmake reads out of it: which
# C++ library it uses, and whether it optimises. A WASI program of this build brings what
# -fstack-protector needs, which wasi-libc lacks (src/stack_protector_wasi.cpp); so does the
# probe.
set(probe [[
#include <cstdio>
#define CHOOCHOO_STRING(x) #x
#define CHOOCHOO_VALUE(x) CHOOCHOO_STRING(x)
#if defined(_LIBCPP_VERSION)
#define CHOOCHOO_LIBRARY "libc++," CHOOCHOO_VALUE(_LIBCPP_VERSION)
#elif defined(__GLIBCXX__)
#define CHOOCHOO_LIBRARY "libstdc++," CHOOCHOO_VALUE(__GLIBCXX__)
#else
#define CHOOCHOO_LIBRARY "unknown,0"
#endif
#if defined(__OPTIMIZE__)
#define CHOOCHOO_OPTIMISED "1"
#else
#define CHOOCHOO_OPTIMISED "0"
#endif
extern const char choochoo_facts[];
const char choochoo_facts[] = "CHOOCHOO_FACTS," CHOOCHOO_LIBRARY "," CHOOCHOO_OPTIMISED ",";

struct Train {
    explicit Train(int count) : cars(count) {}
    Train(const Train&) = default;
    virtual ~Train() = default;
    int cars;
};

int main(int argc, char**)
{
    static const Train* const train = new Train(argc);
    int status = train->cars != argc;
#if defined(__cpp_exceptions)
    try {
        throw Train(argc);
    } catch (const Train& caught) {
        status += caught.cars != argc;
    }
#endif
    std::puts("choo");
    // Read through a volatile pointer, so that no compiler folds the string away.
    const char* volatile facts = choochoo_facts;
    return status + (facts[argc - 1] == '\0');
}
]])
if(WASI)
  string(PREPEND probe "extern \"C\" { unsigned long __stack_chk_guard = 1; "
    "[[noreturn]] void __stack_chk_fail() { __builtin_trap(); } }\n")
endif()

if(NOT DEFINED CACHE{CHOOCHOO_PROBE_LINKED})
  list(TRANSFORM CHOOCHOO_HARDENING_COMPILE PREPEND "compile " OUTPUT_VARIABLE optional)
  list(TRANSFORM CHOOCHOO_HARDENING_LINK PREPEND "link " OUTPUT_VARIABLE link_optional)
  list(APPEND optional ${link_optional})
  set(linked "")
  set(kept)
  foreach(link IN LISTS links)
    string(REPLACE "|" ";" link "${link}")
    list(GET link 0 name)
    list(GET link 1 required)
    list(GET link 2 extras)
    string(REPLACE " " ";" extras "${extras}")
    set(required_items)
    if(required)
      set(required_items "link ${required}")
    endif()
    set(all ${optional})
    foreach(flag IN LISTS extras link_extras)
      list(APPEND all "link ${flag}")
    endforeach()
    choochoo_probe(ok kept "${probe}" ON REQUIRED ${required_items} OPTIONAL ${all})
    if(ok)
      set(linked ${name})
      break()
    endif()
  endforeach()
  if(NOT linked)
    if(WASI)
      message(FATAL_ERROR "choochoo: a WebAssembly module with its stack first does not link and run")
    endif()
    message(FATAL_ERROR "choochoo: not even a dynamic program links and runs here")
  endif()

  # What the probe found of the compiler: a flag that cannot act there is left out, and named
  # with the reason.
  set(asked ${CHOOCHOO_HARDENING})
  set(reasons)
  if(NOT DEFINED CACHE{CHOOCHOO_PROBE_FACTS})
    set(CHOOCHOO_PROBE_FACTS "unknown,0,1" CACHE INTERNAL "The probe could not be read")
  endif()
  string(REPLACE "," ";" facts "${CHOOCHOO_PROBE_FACTS}")
  list(GET facts 0 library)
  list(GET facts 1 version)
  list(GET facts 2 optimised)
  if(NOT optimised AND "compile -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3" IN_LIST kept)
    list(REMOVE_ITEM kept "compile -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
    list(APPEND reasons
      "_FORTIFY_SOURCE acts only where the compiler optimises, and this build (${choochoo_build_type}) does not")
  endif()
  if(NOT library STREQUAL "libstdc++")
    list(REMOVE_ITEM kept "compile -D_GLIBCXX_ASSERTIONS")
    choochoo_library_assertions(assertions ${library} ${version})
    if(assertions)
      # Asked for in its place, and tried with what was kept.
      list(FIND asked -D_GLIBCXX_ASSERTIONS at)
      math(EXPR at "${at} + 1")
      list(INSERT asked ${at} ${assertions})
      string(CONCAT reason "-D_GLIBCXX_ASSERTIONS acts only on libstdc++, and this build's C++ "
        "library is ${library} ${version}: its own checks are asked for with ${assertions}")
      list(APPEND reasons "${reason}")
      choochoo_probe(ok with "${probe}" ON REQUIRED ${required_items} OPTIONAL ${kept}
        "compile ${assertions}")
      if(ok)
        set(kept ${with})
      endif()
    else()
      list(APPEND reasons
        "-D_GLIBCXX_ASSERTIONS acts only on libstdc++, and this build's C++ library is ${library}")
    endif()
  endif()

  list(TRANSFORM kept REPLACE "^[a-z]+ " "")
  set(link_options ${required})
  foreach(flag IN LISTS extras link_extras)
    if(flag IN_LIST kept)
      list(APPEND link_options ${flag})
    endif()
  endforeach()
  set(compile_kept)
  set(link_kept)
  set(path_flags OFF)
  foreach(entry IN LISTS asked)
    if(NOT entry IN_LIST kept)
    elseif(entry STREQUAL "-ffile-prefix-map=/choochoo=.")
      set(path_flags ON)
    elseif(entry IN_LIST CHOOCHOO_HARDENING_LINK)
      list(APPEND link_kept ${entry})
    else()
      list(APPEND compile_kept ${entry})
    endif()
  endforeach()
  set(not_run OFF)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(not_run ON)
  endif()
  set(CHOOCHOO_PROBE_ASKED "${asked}" CACHE INTERNAL "The hardening asked for")
  set(CHOOCHOO_PROBE_REASONS "${reasons}" CACHE INTERNAL "Why some hardening cannot act here")
  set(CHOOCHOO_PROBE_COMPILE "${compile_kept}" CACHE INTERNAL "The hardening flags the compiler takes")
  set(CHOOCHOO_PROBE_LINK "${link_kept}" CACHE INTERNAL "The hardening flags the linker takes")
  set(CHOOCHOO_PROBE_PATH_FLAGS ${path_flags} CACHE INTERNAL "Whether -ffile-prefix-map is taken")
  set(CHOOCHOO_PROBE_LINK_OPTIONS "${link_options}" CACHE INTERNAL "How choochoo is linked: its options")
  set(CHOOCHOO_PROBE_NOT_RUN ${not_run} CACHE INTERNAL "Whether the probe linked but could not run")
  set(CHOOCHOO_PROBE_LINKED ${linked} CACHE INTERNAL "How choochoo is linked: static-pie, static or dynamic")
endif()
choochoo_probe_done()


# The hardening kept, in front of the build's own flags; the rest named.
set(left_out)
foreach(entry IN LISTS CHOOCHOO_PROBE_ASKED)
  if(entry STREQUAL "-ffile-prefix-map=/choochoo=.")
    if(NOT CHOOCHOO_PROBE_PATH_FLAGS)
      list(APPEND left_out ${entry})
    endif()
  elseif(NOT entry IN_LIST CHOOCHOO_PROBE_COMPILE AND NOT entry IN_LIST CHOOCHOO_PROBE_LINK)
    list(APPEND left_out ${entry})
  endif()
endforeach()
list(JOIN CHOOCHOO_PROBE_COMPILE " " compile_flags)
list(JOIN CHOOCHOO_PROBE_LINK " " link_flags)
string(PREPEND CMAKE_CXX_FLAGS "${compile_flags} ")
string(PREPEND CMAKE_EXE_LINKER_FLAGS "${link_flags} ")
if(left_out)
  list(JOIN left_out " " left_out)
  choochoo_say("hardening left out, not taken by this toolchain or not acting on "
    "this target: ${left_out}")
  foreach(reason IN LISTS CHOOCHOO_PROBE_REASONS)
    choochoo_say("${reason}")
  endforeach()
else()
  choochoo_say("hardened with every flag asked for")
endif()

# The source and build directories mapped to "."; the nested build directory comes last, so
# that it is matched first.
set(CHOOCHOO_PATH_FLAGS)
if(CHOOCHOO_PROBE_PATH_FLAGS)
  set(CHOOCHOO_PATH_FLAGS
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()
target_compile_options(choochoo PRIVATE ${CHOOCHOO_PATH_FLAGS})

set(CHOOCHOO_LINK ${CHOOCHOO_PROBE_LINKED})
set(options ${CHOOCHOO_PROBE_LINK_OPTIONS})
target_link_options(choochoo PRIVATE ${options})
if(CHOOCHOO_PROBE_NOT_RUN)
  list(JOIN options " " words)
  choochoo_say("no CMAKE_CROSSCOMPILING_EMULATOR: ${words} links, but is not run")
endif()
set(relr OFF)
if("-Wl,-z,pack-relative-relocs" IN_LIST options)
  set(relr ON)
endif()
if(WASI)
  add_library(choochoo_stack_protector OBJECT src/stack_protector_wasi.cpp)
  target_link_libraries(choochoo PRIVATE choochoo_stack_protector)
  choochoo_say("linking one WebAssembly module, wasi-libc, libc++, libc++abi and "
    "our stack protector's guard in it, its stack first in memory")
elseif(CHOOCHOO_LINK STREQUAL "static-pie")
  if(relr)
    choochoo_say("linking a static PIE with packed relative relocations")
  else()
    choochoo_say("linking a static PIE; packed relative relocations do not run here")
  endif()
else()
  if(CHOOCHOO_STATIC AND CMAKE_POSITION_INDEPENDENT_CODE AND NOT WIN32)
    choochoo_say("a static PIE does not link and run here")
  endif()
  if(CHOOCHOO_LINK STREQUAL "static")
    if(WIN32)
      choochoo_say("linking statically: no DLL but the system's")
    else()
      choochoo_say("linking statically without PIE: no address-space randomisation")
    endif()
  elseif(CHOOCHOO_STATIC)
    choochoo_say("a static program does not link and run here; linking dynamically")
  else()
    choochoo_say("linking dynamically (CHOOCHOO_STATIC is OFF)")
  endif()
endif()

# A dynamic link follows CMAKE_POSITION_INDEPENDENT_CODE; for a static one the -pie or -no-pie
# this adds would undo the choice above.
if(CHOOCHOO_LINK STREQUAL "dynamic")
  include(CheckPIESupported)
  check_pie_supported()
endif()

# Read back by the release test, which checks the binary against them.
set(CHOOCHOO_LINK ${CHOOCHOO_LINK} CACHE INTERNAL "How choochoo is linked: static-pie, static or dynamic")
set(CHOOCHOO_PACKED_RELOCATIONS ${relr} CACHE INTERNAL "Linked with packed relative relocations")

get_property(said GLOBAL PROPERTY choochoo_said)
file(WRITE ${PROJECT_BINARY_DIR}/CMakeFiles/choochoo-said.txt "${said}")
