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
# A dynamic link tries CMake's PIE options first, in its own probe, whichever generator asks:
# CMake's own check (check_pie_supported) answers for every configuration at once, outside the
# probe's answer, and adds -pie to a static link as well.
list(FIND links "dynamic||" dynamic)
if(CMAKE_POSITION_INDEPENDENT_CODE AND CMAKE_CXX_LINK_OPTIONS_PIE AND dynamic GREATER -1)
  list(JOIN CMAKE_CXX_LINK_OPTIONS_PIE " " pie)
  list(INSERT links ${dynamic} "dynamic|${pie}|")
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

# Probes the configuration that choochoo_probe_configuration set (Probe.cmake), unless its
# answers are in the cache already, and keeps them there.
function(choochoo_probe_link)
  if(DEFINED CACHE{CHOOCHOO_PROBE_LINKED${choochoo_suffix}})
    return()
  endif()
  choochoo_asked()
  list(TRANSFORM asked_compile PREPEND "compile " OUTPUT_VARIABLE optional)
  list(TRANSFORM asked_link PREPEND "link " OUTPUT_VARIABLE link_optional)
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
      message(FATAL_ERROR "choochoo: ${choochoo_say_prefix}a WebAssembly module with its stack first does not link and run")
    endif()
    message(FATAL_ERROR "choochoo: ${choochoo_say_prefix}not even a dynamic program links and runs here")
  endif()

  # What the probe found of the compiler: a flag that cannot act there is left out, and named
  # with the reason.
  set(reasons)
  if(NOT DEFINED CACHE{CHOOCHOO_PROBE_FACTS${choochoo_suffix}})
    set(CHOOCHOO_PROBE_FACTS${choochoo_suffix} "unknown,0,1" CACHE INTERNAL "The probe could not be read")
  endif()
  string(REPLACE "," ";" facts "${CHOOCHOO_PROBE_FACTS${choochoo_suffix}}")
  list(GET facts 0 library)
  list(GET facts 1 version)
  list(GET facts 2 optimised)
  # libc++'s version as people name it: 14 for its _LIBCPP_VERSION 14000, 16 for 160000.
  if(library STREQUAL "libc++" AND version GREATER_EQUAL 100000)
    math(EXPR version "${version} / 10000")
  elseif(library STREQUAL "libc++")
    math(EXPR version "${version} / 1000")
  endif()
  if(NOT optimised AND "compile ${choochoo_fortify}" IN_LIST kept)
    list(REMOVE_ITEM kept "compile ${choochoo_fortify}")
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
  string(REPLACE " " ";" link_options "${required}")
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
  set(s ${choochoo_suffix})
  set(CHOOCHOO_PROBE_ASKED${s} "${asked}" CACHE INTERNAL "The hardening asked for")
  set(CHOOCHOO_PROBE_REASONS${s} "${reasons}" CACHE INTERNAL "Why some hardening cannot act here")
  set(CHOOCHOO_PROBE_COMPILE${s} "${compile_kept}" CACHE INTERNAL "The hardening flags the compiler takes")
  set(CHOOCHOO_PROBE_LINK${s} "${link_kept}" CACHE INTERNAL "The hardening flags the linker takes")
  set(CHOOCHOO_PROBE_PATH_FLAGS${s} ${path_flags} CACHE INTERNAL "Whether -ffile-prefix-map is taken")
  set(CHOOCHOO_PROBE_LINK_OPTIONS${s} "${link_options}" CACHE INTERNAL "How choochoo is linked: its options")
  set(CHOOCHOO_PROBE_NOT_RUN${s} ${not_run} CACHE INTERNAL "Whether the probe linked but could not run")
  set(CHOOCHOO_PROBE_LINKED${s} ${linked} CACHE INTERNAL "How choochoo is linked: static-pie, static or dynamic")
endfunction()

# Says what the configuration that choochoo_probe_configuration set gets: the hardening kept
# and what was left out, and how it is linked.
function(choochoo_say_link)
  set(s ${choochoo_suffix})
  choochoo_asked()
  if(fortify_set)
    choochoo_say("_FORTIFY_SOURCE is set by CMAKE_CXX_FLAGS; keeping that")
  endif()
  set(left_out)
  foreach(entry IN LISTS CHOOCHOO_PROBE_ASKED${s})
    if(entry STREQUAL "-ffile-prefix-map=/choochoo=.")
      if(NOT CHOOCHOO_PROBE_PATH_FLAGS${s})
        list(APPEND left_out ${entry})
      endif()
    elseif(NOT entry IN_LIST CHOOCHOO_PROBE_COMPILE${s} AND NOT entry IN_LIST CHOOCHOO_PROBE_LINK${s})
      list(APPEND left_out ${entry})
    endif()
  endforeach()
  if(left_out)
    list(JOIN left_out " " left_out)
    choochoo_say("hardening left out, not taken by this toolchain or not acting on "
      "this target: ${left_out}")
    foreach(reason IN LISTS CHOOCHOO_PROBE_REASONS${s})
      choochoo_say("${reason}")
    endforeach()
  else()
    choochoo_say("hardened with every flag asked for")
  endif()

  set(options ${CHOOCHOO_PROBE_LINK_OPTIONS${s}})
  if(CHOOCHOO_PROBE_NOT_RUN${s})
    list(JOIN options " " words)
    choochoo_say("no CMAKE_CROSSCOMPILING_EMULATOR: ${words} links, but is not run")
  endif()
  set(link ${CHOOCHOO_PROBE_LINKED${s}})
  if(WASI)
    choochoo_say("linking one WebAssembly module, wasi-libc, libc++, libc++abi and "
      "our stack protector's guard in it, its stack first in memory")
  elseif(link STREQUAL "static-pie")
    if("-Wl,-z,pack-relative-relocs" IN_LIST options)
      choochoo_say("linking a static PIE with packed relative relocations")
    else()
      choochoo_say("linking a static PIE; packed relative relocations do not run here")
    endif()
  else()
    if(CHOOCHOO_STATIC AND CMAKE_POSITION_INDEPENDENT_CODE AND NOT WIN32)
      choochoo_say("a static PIE does not link and run here")
    endif()
    if(link STREQUAL "static")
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
endfunction()

foreach(build_type IN LISTS choochoo_configurations)
  choochoo_probe_configuration("${build_type}")
  choochoo_probe_link()
  choochoo_probe_done()
  choochoo_say_link()
endforeach()
set(choochoo_say_prefix "")

# The configuration that is packaged, and which the release checks read back how it is linked:
# the build type, or where there are several, the one that a build builds unless told
# otherwise (CMAKE_DEFAULT_BUILD_TYPE, Release unless the user chose another; else the first).
if(choochoo_multi_config)
  set(CHOOCHOO_PACKAGED_CONFIGURATION ${CMAKE_DEFAULT_BUILD_TYPE})
  if(NOT CHOOCHOO_PACKAGED_CONFIGURATION)
    list(GET CMAKE_CONFIGURATION_TYPES 0 CHOOCHOO_PACKAGED_CONFIGURATION)
  endif()
  string(TOUPPER "_${CHOOCHOO_PACKAGED_CONFIGURATION}" packaged)
else()
  set(CHOOCHOO_PACKAGED_CONFIGURATION "${CMAKE_BUILD_TYPE}")
  set(packaged "")
endif()

# Each entry of NAME (an answer, without its configuration's suffix) that every configuration
# holds, into COMMON_OUT; and into EACH_OUT, a list of "CONFIGURATION|ENTRY" of those that
# only some configurations hold.
function(choochoo_split_by_configuration common_out each_out name)
  set(all)
  foreach(build_type IN LISTS choochoo_configurations)
    choochoo_configuration("${build_type}")
    list(APPEND all ${${name}${choochoo_suffix}})
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(common)
  set(each)
  foreach(entry IN LISTS all)
    set(holders)
    foreach(build_type IN LISTS choochoo_configurations)
      choochoo_configuration("${build_type}")
      if(entry IN_LIST ${name}${choochoo_suffix})
        list(APPEND holders "${build_type}|${entry}")
      endif()
    endforeach()
    list(LENGTH holders held)
    list(LENGTH choochoo_configurations configurations)
    if(held EQUAL configurations)
      list(APPEND common "${entry}")
    else()
      list(APPEND each ${holders})
    endif()
  endforeach()
  set(${common_out} "${common}" PARENT_SCOPE)
  set(${each_out} "${each}" PARENT_SCOPE)
endfunction()

# The hardening kept, in front of the build's own flags: of every configuration in front of
# CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS, so that the user's CXXFLAGS and LDFLAGS come
# after it; what only some configurations take in front of their own CMAKE_CXX_FLAGS_<CONFIG>
# and CMAKE_EXE_LINKER_FLAGS_<CONFIG>.
foreach(kind IN ITEMS COMPILE LINK)
  set(variable CMAKE_CXX_FLAGS)
  if(kind STREQUAL "LINK")
    set(variable CMAKE_EXE_LINKER_FLAGS)
  endif()
  choochoo_split_by_configuration(common each CHOOCHOO_PROBE_${kind})
  list(JOIN common " " flags)
  string(PREPEND ${variable} "${flags} ")
  list(REVERSE each)
  foreach(held IN LISTS each)
    string(REPLACE "|" ";" held "${held}")
    list(GET held 0 build_type)
    list(GET held 1 entry)
    string(TOUPPER "${build_type}" config)
    string(PREPEND ${variable}_${config} "${entry} ")
  endforeach()
endforeach()

# The source and build directories mapped to "."; the nested build directory comes last, so
# that it is matched first. And the link's options. Each as a list, never as words of a
# string, since the paths may hold spaces; for the configurations that take them.
set(CHOOCHOO_PATH_FLAGS
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
set(path_configurations)
foreach(build_type IN LISTS choochoo_configurations)
  choochoo_configuration("${build_type}")
  if(CHOOCHOO_PROBE_PATH_FLAGS${choochoo_suffix})
    list(APPEND path_configurations "${build_type}")
  endif()
  if(CHOOCHOO_PROBE_LINK_OPTIONS${choochoo_suffix})
    target_link_options(choochoo PRIVATE
      "$<$<CONFIG:${build_type}>:${CHOOCHOO_PROBE_LINK_OPTIONS${choochoo_suffix}}>")
  endif()
endforeach()
# With interprocedural optimisation the link compiles as well, in the build directory, which
# its debug information names: there too.
if(path_configurations)
  list(JOIN path_configurations "," names)
  set(path_flags "$<$<CONFIG:${names}>:${CHOOCHOO_PATH_FLAGS}>")
  target_compile_options(choochoo PRIVATE ${path_flags})
  target_link_options(choochoo PRIVATE
    "$<$<BOOL:$<TARGET_PROPERTY:INTERPROCEDURAL_OPTIMIZATION>>:${path_flags}>")
endif()
# The stack protector's guard of a WASI program: a source of the program's own, after its
# other one. Linked in as an object library (which the unit tests are), its object came
# before the program's own under Ninja and after it under Unix Makefiles: another module.
if(WASI)
  add_library(choochoo_stack_protector OBJECT src/stack_protector_wasi.cpp)
  target_sources(choochoo PRIVATE src/stack_protector_wasi.cpp)
endif()

# How the packaged configuration is linked (CHOOCHOO_LINK), which the release checks read back
# and check the binary against; the same of packed relocations.
set(relr OFF)
if("-Wl,-z,pack-relative-relocs" IN_LIST CHOOCHOO_PROBE_LINK_OPTIONS${packaged})
  set(relr ON)
endif()
set(CHOOCHOO_LINK ${CHOOCHOO_PROBE_LINKED${packaged}} CACHE INTERNAL
  "How choochoo is linked: static-pie, static or dynamic")
set(CHOOCHOO_PACKED_RELOCATIONS ${relr} CACHE INTERNAL "Linked with packed relative relocations")
set(choochoo_say_prefix "")
