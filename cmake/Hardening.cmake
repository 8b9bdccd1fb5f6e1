# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The hardening (the OpenSSF compiler-hardening guide's, in every build type), each flag with
# why, and the link, best first. Nothing is cached: a reconfigure answers as a fresh one.

include(CheckCXXSourceCompiles)
include(CMakeCheckCompilerFlagCommonPatterns)

# Each entry one flag or a few that go together; NOWHERE: it cannot act on this target.
set(CHOOCHOO_HARDENING "")
macro(choochoo_ask where)
  list(APPEND CHOOCHOO_HARDENING ${ARGN})
  list(APPEND asked_${where} ${ARGN})
endmacro()

# _FORTIFY_SOURCE checks nothing unoptimised (glibc's warning, in a system header, is never
# shown): only optimising configurations get it, unless their flags set it. -U first: some
# compilers define it. wasi-libc has no checked functions.
set(fortify "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
if(WASI)
  choochoo_ask(NOWHERE "${fortify}")
else()
  choochoo_ask(COMPILE "${fortify}")
endif()

# libstdc++'s checks of bounds and preconditions; libc++ gets its own switch instead (below).
choochoo_ask(COMPILE -D_GLIBCXX_ASSERTIONS)

choochoo_ask(COMPILE -fstack-protector-strong)
# Windows probes large stack frames itself (___chkstk_ms), and mingw-w64's GCC 12 crashes with
# stack-clash protection on a frame of 16 KiB or more.
if(WIN32)
  choochoo_ask(NOWHERE -fstack-clash-protection)
else()
  choochoo_ask(COMPILE -fstack-clash-protection)
endif()
choochoo_ask(COMPILE -ftrivial-auto-var-init=zero)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  choochoo_ask(COMPILE -fcf-protection=full)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  choochoo_ask(COMPILE -mbranch-protection=standard)
endif()

# Full RELRO (all relocated at start, then the GOT read-only); Windows's own: ASLR, above 4 GiB
# too, no executing data. Wasm has no GOT, and code and return addresses outside its memory.
if(WIN32)
  choochoo_ask(LINK -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
elseif(WASI)
  choochoo_ask(NOWHERE -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
else()
  choochoo_ask(LINK -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
endif()

# Debug info (distributions use -g) names the source and build directories: mapped to ".", the
# bytes are the same anywhere. Probed with a stand-in, as the real paths may hold spaces.
set(path_flag -ffile-prefix-map=/choochoo=.)
choochoo_ask(COMPILE ${path_flag})

# The links, "name|flags|what is said of it", best first. Packed relative relocations take most
# of a static PIE's start-up work away, but an older C library links such a program that then
# crashes: hence the run. A WASI module has no address (no PIE), its stack below its data so
# that an overflow traps.
set(static "static|-static|statically without PIE: no address-space randomisation")
if(WIN32)
  set(static "static|-static|statically: no DLL but the system's")
endif()
if(WASI)
  set(links "static|-Wl,--stack-first|one WebAssembly module, wasi-libc, libc++, libc++abi and \
our stack protector's guard in it, its stack first in memory")
elseif(CHOOCHOO_STATIC AND CMAKE_POSITION_INDEPENDENT_CODE AND NOT WIN32)
  set(links
    "static-pie|-static-pie -Wl,-z,pack-relative-relocs|a static PIE with packed relocations"
    "static-pie|-static-pie|a static PIE, as packed relative relocations do not run here"
    "${static}")
elseif(CHOOCHOO_STATIC)
  set(links "${static}")
endif()
set(dynamic "dynamically (CHOOCHOO_STATIC is OFF)")
if(CHOOCHOO_STATIC)
  set(dynamic "dynamically, as a static program does not link and run here")
endif()
if(CMAKE_POSITION_INDEPENDENT_CODE AND CMAKE_CXX_LINK_OPTIONS_PIE AND NOT WASI)
  list(JOIN CMAKE_CXX_LINK_OPTIONS_PIE " " pie)
  list(APPEND links "dynamic|${pie}|${dynamic}")
endif()
if(NOT WASI)
  list(APPEND links "dynamic||${dynamic}")
endif()
set(link_extras -Wl,--gc-sections)
if(WIN32)
  list(APPEND link_extras -Wl,--no-insert-timestamp)  # else the PE header dates the link
endif()

# A refusal: CMake's patterns for a flag not taken, or a linker's warning that it ignores one.
check_compiler_flag_common_patterns(refusals)
list(REMOVE_ITEM refusals FAIL_REGEX)
list(APPEND refusals "warning: [^\n]* ignored")

# choochoo_probe(OK FACTS [COMPILE flag...] [LINK flag...] [MODE link option...]): OK, whether
# probe.cpp, built as the program is, ran and exited 0, no flag refused; FACTS, what it printed.
function(choochoo_probe ok_out facts_out)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "COMPILE;LINK;MODE")
  list(JOIN arg_COMPILE " " compile)
  list(JOIN arg_LINK " " link)
  string(PREPEND CMAKE_CXX_FLAGS "${compile} ")
  string(PREPEND CMAKE_EXE_LINKER_FLAGS "${link} ")
  set(pie)
  if(CMAKE_POSITION_INDEPENDENT_CODE)
    set(pie ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  set(probe ${PROJECT_BINARY_DIR}/CMakeFiles/choochoo-probe
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/probe.cpp COMPILE_DEFINITIONS ${pie}
    LINK_OPTIONS ${arg_MODE} CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  set(locale "$ENV{LC_ALL}")
  set(ENV{LC_ALL} C)  # so that what the compiler says is in English
  set(facts "unknown 0 1")
  if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
    try_run(choochoo_ran choochoo_built ${probe}
      COMPILE_OUTPUT_VARIABLE said RUN_OUTPUT_VARIABLE facts)
  else()
    set(choochoo_ran 0)
    try_compile(choochoo_built ${probe} OUTPUT_VARIABLE said)
  endif()
  set(ENV{LC_ALL} "${locale}")
  set(ok OFF)
  if(choochoo_built AND "${choochoo_ran}" STREQUAL "0")
    set(ok ON)
  endif()
  foreach(pattern IN LISTS refusals)
    if(said MATCHES "${pattern}")
      set(ok OFF)
    endif()
  endforeach()
  message(DEBUG "choochoo: probe with ${compile} ${link} ${arg_MODE}: built ${choochoo_built}, "
    "ran ${choochoo_ran}, printed ${facts}; the compiler and linker said: ${said}")
  unset(choochoo_ran CACHE)
  unset(choochoo_built CACHE)
  set(${ok_out} ${ok} PARENT_SCOPE)
  set(${facts_out} "${facts}" PARENT_SCOPE)
endfunction()

set(CMAKE_TRY_COMPILE_CONFIGURATION ${CHOOCHOO_PACKAGED_CONFIGURATION})
set(CMAKE_REQUIRED_QUIET ON)
set(compile ${asked_COMPILE})
set(link ${asked_LINK})
set(fortify_given OFF)
if("${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  set(fortify_given ON)
  list(REMOVE_ITEM compile "${fortify}")
endif()
foreach(candidate IN LISTS links)
  string(REPLACE "|" ";" candidate "${candidate}")
  list(GET candidate 0 CHOOCHOO_LINK)
  list(GET candidate 1 link_options)
  list(GET candidate 2 linking)
  string(REPLACE " " ";" link_options "${link_options}")
  list(APPEND link_options ${link_extras})
  choochoo_probe(ok facts COMPILE ${compile} LINK ${link} MODE ${link_options})
  if(ok)
    break()
  endif()
  # Else the link alone; where it works, each flag with it, then those taken together.
  choochoo_probe(ok facts MODE ${link_options})
  if(ok)
    foreach(kind IN ITEMS COMPILE LINK)
      string(TOLOWER ${kind} entries)
      set(taken)
      foreach(entry IN LISTS ${entries})
        choochoo_probe(ok facts ${kind} ${entry} MODE ${link_options})
        if(ok)
          list(APPEND taken "${entry}")
        endif()
      endforeach()
      set(${entries} ${taken})
    endforeach()
    choochoo_probe(ok facts COMPILE ${compile} LINK ${link} MODE ${link_options})
    if(ok)
      break()
    endif()
  endif()
endforeach()
if(NOT ok)
  message(FATAL_ERROR "choochoo: not even a ${CHOOCHOO_LINK} program links and runs here "
    "(${PROJECT_BINARY_DIR}/CMakeFiles/CMakeError.log)")
endif()

string(REGEX MATCH "^([a-z+]+) ([0-9]+) ([01])" facts "${facts}")
set(library ${CMAKE_MATCH_1})
set(version ${CMAKE_MATCH_2})
set(optimised ${CMAKE_MATCH_3})  # in the packaged configuration
set(CHOOCHOO_CXX_LIBRARY ${library} CACHE INTERNAL "The C++ library of this build")
set(reasons)
if(NOT library STREQUAL "libstdc++" AND -D_GLIBCXX_ASSERTIONS IN_LIST compile)
  list(REMOVE_ITEM compile -D_GLIBCXX_ASSERTIONS)
  if(library STREQUAL "libc++")
    # libc++ 14 checks with _LIBCPP_DEBUG=0, ignoring 15-17's _LIBCPP_ENABLE_ASSERTIONS; 18, modes.
    set(assertions -D_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_FAST)
    if(version LESS 15)
      set(assertions -D_LIBCPP_DEBUG=0)
    elseif(version LESS 18)
      set(assertions -D_LIBCPP_ENABLE_ASSERTIONS=1)
    endif()
    list(FIND CHOOCHOO_HARDENING -D_GLIBCXX_ASSERTIONS at)
    math(EXPR at "${at} + 1")
    list(INSERT CHOOCHOO_HARDENING ${at} ${assertions})
    choochoo_probe(ok facts COMPILE ${compile} ${assertions} LINK ${link} MODE ${link_options})
    if(ok)
      list(APPEND compile ${assertions})
    endif()
    string(APPEND library " ${version}: its own checks are asked for with ${assertions}")
  endif()
  list(APPEND reasons
    "-D_GLIBCXX_ASSERTIONS acts only on libstdc++, and this build's C++ library is ${library}")
endif()

set(fortified)
if("${fortify}" IN_LIST compile)
  list(REMOVE_ITEM compile "${fortify}")
  set(configurations "${CMAKE_BUILD_TYPE}")
  if(multi_config)
    set(configurations ${CMAKE_CONFIGURATION_TYPES})
  endif()
  foreach(configuration IN LISTS configurations)
    string(TOUPPER "${configuration}" config)
    set(optimises ${optimised})
    if(NOT configuration STREQUAL CHOOCHOO_PACKAGED_CONFIGURATION)
      set(CMAKE_TRY_COMPILE_CONFIGURATION ${configuration})
      check_cxx_source_compiles("#ifndef __OPTIMIZE__\n#error\n#endif\nint main() {}"
        choochoo_optimises)
      set(optimises ${choochoo_optimises})
      unset(choochoo_optimises CACHE)
    endif()
    if("${CMAKE_CXX_FLAGS_${config}}" MATCHES "_FORTIFY_SOURCE")
    elseif(optimises)
      string(PREPEND CMAKE_CXX_FLAGS_${config} "${fortify} ")
      list(APPEND fortified ${configuration})
    else()
      list(APPEND reasons
        "_FORTIFY_SOURCE acts only where the compiler optimises, and ${configuration} does not")
    endif()
  endforeach()
endif()
unset(CMAKE_TRY_COMPILE_CONFIGURATION)
unset(CMAKE_REQUIRED_QUIET)

# In front of the build's flags: CXXFLAGS and LDFLAGS have the last word. The build directory,
# maybe inside the sources, is mapped last, to be matched first; with IPO the link compiles too.
set(flags)
foreach(entry IN LISTS CHOOCHOO_HARDENING)
  if(entry IN_LIST compile AND NOT entry STREQUAL path_flag)
    list(APPEND flags ${entry})
  endif()
endforeach()
if(path_flag IN_LIST compile)
  set(path_flags
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
  target_compile_options(choochoo PRIVATE ${path_flags})
  target_link_options(choochoo PRIVATE
    "$<$<BOOL:$<TARGET_PROPERTY:INTERPROCEDURAL_OPTIMIZATION>>:${path_flags}>")
endif()
list(JOIN flags " " flags)
string(PREPEND CMAKE_CXX_FLAGS "${flags} ")
list(JOIN link " " flags)
string(PREPEND CMAKE_EXE_LINKER_FLAGS "${flags} ")
target_link_options(choochoo PRIVATE ${link_options})

if(fortify_given)
  message(STATUS "choochoo: _FORTIFY_SOURCE is set by CMAKE_CXX_FLAGS; keeping that")
endif()
set(left_out)
foreach(entry IN LISTS CHOOCHOO_HARDENING)
  if(entry IN_LIST compile OR entry IN_LIST link)
  elseif(entry STREQUAL fortify AND (fortified OR fortify_given))
  else()
    list(APPEND left_out ${entry})
  endif()
endforeach()
if(left_out)
  list(JOIN left_out " " left_out)
  message(STATUS "choochoo: hardening left out, not taken by this toolchain or not acting on "
    "this target: ${left_out}")
else()
  message(STATUS "choochoo: hardened with every flag asked for")
endif()
foreach(reason IN LISTS reasons)
  message(STATUS "choochoo: ${reason}")
endforeach()
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS
    "choochoo: no CMAKE_CROSSCOMPILING_EMULATOR: ${CHOOCHOO_LINK} links, but is not run")
endif()
message(STATUS "choochoo: linking ${linking}")
# Read back by the release checks.
set(CHOOCHOO_HARDENING "${CHOOCHOO_HARDENING}" CACHE INTERNAL "The hardening asked for")
set(CHOOCHOO_LINK ${CHOOCHOO_LINK} CACHE INTERNAL "How choochoo is linked")
