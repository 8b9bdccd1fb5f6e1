# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# The probes behind Hardening.cmake and Linking.cmake. A probe builds one small program with a
# set of flags and, where it must, runs it. A flag is judged by the exit status of that build
# and run and by what the compiler or linker says about that flag itself: a warning or an
# error that names it. Nothing else in the build's log counts, since it holds paths, command
# lines and the user's own flags, any of which may hold "warning" or "unknown".
#
# Every answer is kept in the cache beside CHOOCHOO_PROBE_KEY, a hash of what the answers
# depend on (choochoo_probe_inputs); when the key changes, every answer is dropped and probed
# again.

# What every probe's answer depends on: the compiler, the flags it is given, the target.
function(choochoo_probe_key out)
  set(inputs)
  foreach(name IN ITEMS CMAKE_CXX_COMPILER CMAKE_CXX_COMPILER_ARG1 CMAKE_CXX_COMPILER_ID
      CMAKE_CXX_COMPILER_VERSION CMAKE_CXX_COMPILER_TARGET CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN
      CMAKE_SYSROOT CMAKE_TOOLCHAIN_FILE CMAKE_CROSSCOMPILING_EMULATOR CMAKE_SYSTEM_NAME
      CMAKE_SYSTEM_PROCESSOR choochoo_build_type CMAKE_CXX_FLAGS "CMAKE_CXX_FLAGS_${choochoo_config}"
      CMAKE_EXE_LINKER_FLAGS "CMAKE_EXE_LINKER_FLAGS_${choochoo_config}"
      CMAKE_POSITION_INDEPENDENT_CODE CHOOCHOO_STATIC)
    string(APPEND inputs "${name}=${${name}}\n")
  endforeach()
  # And the probes themselves, and the toolchain file's own lines, which a path does not show.
  foreach(file IN ITEMS Probe.cmake Hardening.cmake Linking.cmake)
    file(SHA256 ${CMAKE_CURRENT_LIST_DIR}/${file} hash)
    string(APPEND inputs "${file}=${hash}\n")
  endforeach()
  if(CMAKE_TOOLCHAIN_FILE AND EXISTS "${CMAKE_TOOLCHAIN_FILE}")
    file(SHA256 "${CMAKE_TOOLCHAIN_FILE}" hash)
    string(APPEND inputs "toolchain=${hash}\n")
  endif()
  string(SHA256 key "${inputs}")
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# Every answer cached by a probe, and CMake's own PIE check, which caches its answer without
# regard to the flags.
set(choochoo_probe_answers CHOOCHOO_PROBE_FACTS CHOOCHOO_PROBE_ASKED CHOOCHOO_PROBE_REASONS
  CHOOCHOO_PROBE_COMPILE CHOOCHOO_PROBE_LINK
  CHOOCHOO_PROBE_PATH_FLAGS CHOOCHOO_PROBE_LINKED CHOOCHOO_PROBE_LINK_OPTIONS
  CHOOCHOO_PROBE_NOT_RUN CMAKE_CXX_LINK_PIE_SUPPORTED CMAKE_CXX_LINK_NO_PIE_SUPPORTED)

# The build type whose flags the probes use (choochoo_build_type), and its name in upper case
# (choochoo_config), as the names of its flags' variables have it: for a generator of several,
# Release where it is one of them.
if(CMAKE_BUILD_TYPE)
  set(choochoo_build_type ${CMAKE_BUILD_TYPE})
elseif(CMAKE_CONFIGURATION_TYPES)
  set(choochoo_build_type Release)
  if(NOT Release IN_LIST CMAKE_CONFIGURATION_TYPES)
    list(GET CMAKE_CONFIGURATION_TYPES 0 choochoo_build_type)
  endif()
else()
  set(choochoo_build_type "")
endif()
string(TOUPPER "${choochoo_build_type}" choochoo_config)

choochoo_probe_key(choochoo_probe_key)
if(NOT "${CHOOCHOO_PROBE_KEY}" STREQUAL "${choochoo_probe_key}")
  foreach(answer IN LISTS choochoo_probe_answers)
    unset(${answer} CACHE)
  endforeach()
endif()
# Set once every answer is in (Linking.cmake), so that a configure that stops half-way
# leaves no key over answers it never made.
macro(choochoo_probe_done)
  set(CHOOCHOO_PROBE_KEY ${choochoo_probe_key} CACHE INTERNAL "What the probes' answers were made with")
endmacro()

# Says, as a configure line, the words given, and keeps the line: CMakeFiles/choochoo-said.txt
# holds what a configure said of the hardening and the link, for the tests that compare two.
function(choochoo_say)
  set(line "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND line "${ARGV${i}}")
  endforeach()
  message(STATUS "choochoo: ${line}")
  set_property(GLOBAL APPEND_STRING PROPERTY choochoo_said "choochoo: ${line}\n")
endfunction()

# Escapes TEXT for use in a regular expression.
function(choochoo_regex_escape out text)
  string(REGEX REPLACE "([][.^$*+?()|\\\\])" "\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The items of ITEMS that a warning or an error in LOG names. An item is a flag, or a few
# flags that belong together, separated by spaces. The log's paths are cut out first; a
# compiler names a driver or compiler flag in quotes ('-fstack-clash-protection'), a macro
# as a word of its own (_FORTIFY_SOURCE, never -D_FORTIFY_SOURCE=3 as the command line has
# it), and ld an option of -Wl, as it sees it ("-z pack-relative-relocs", "--gc-sections"),
# never with the commas of the command line.
function(choochoo_probe_named out log)
  foreach(path IN ITEMS "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}" "${CMAKE_CXX_COMPILER}")
    if(path)
      string(REPLACE "${path}" "" log "${log}")
    endif()
  endforeach()
  string(REGEX REPLACE "[][;\\\\]" " " log "${log}")
  string(REGEX MATCHALL "[^\n]*([Ww]arning|[Ee]rror)[^\n]*" diagnostics "${log}")
  string(REGEX MATCHALL "'-[^' ]+'" quoted "${diagnostics}")
  set(named)
  foreach(item IN LISTS ARGN)
    string(REPLACE " " ";" words "${item}")
    foreach(word IN LISTS words)
      set(found OFF)
      if(word MATCHES "^-[DU]([A-Za-z_][A-Za-z0-9_]*)")
        if(diagnostics MATCHES "(^|[^A-Za-z0-9_])${CMAKE_MATCH_1}([^A-Za-z0-9_]|$)")
          set(found ON)
        endif()
      elseif(word MATCHES "^-Wl,(.*)")
        string(REPLACE "," ";" options "${CMAKE_MATCH_1}")
        list(GET options 0 first)
        if(first STREQUAL "-z")
          list(GET options 1 second)
          choochoo_regex_escape(second "${second}")
          set(patterns "-z (value: )?'?${second}([^A-Za-z0-9_-]|$)")
        else()
          set(patterns)
          foreach(option IN LISTS options)
            choochoo_regex_escape(option "${option}")
            list(APPEND patterns "(^|[ '\"])${option}([^A-Za-z0-9_=-]|$)")
          endforeach()
        endif()
        foreach(pattern IN LISTS patterns)
          if(diagnostics MATCHES "${pattern}")
            set(found ON)
          endif()
        endforeach()
      else()
        # The flag, its name without its value ('-mbranch-protection='), or the flag it
        # strengthens ('-fstack-protector' for -fstack-protector-strong).
        foreach(token IN LISTS quoted)
          string(REGEX REPLACE "^'(.*)'$" "\\1" token "${token}")
          string(LENGTH "${token}" length)
          string(LENGTH "${word}" word_length)
          if(length GREATER word_length)
            continue()
          endif()
          string(SUBSTRING "${word}" 0 ${length} start)
          string(SUBSTRING "${word}" ${length} 1 next)
          if(token STREQUAL word OR (start STREQUAL token AND
              (token MATCHES "=$" OR next STREQUAL "=" OR (next STREQUAL "-" AND length GREATER 5))))
            set(found ON)
          endif()
        endforeach()
      endif()
      if(found)
        list(APPEND named "${item}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${named}" PARENT_SCOPE)
endfunction()

# Builds SOURCE with ITEMS, each "compile FLAG..." or "link FLAG...", and runs it when RUN is
# given (under the emulator when cross-compiling, and not at all without one). Sets OK_OUT to
# whether it built (and ran) and NAMED_OUT to the items that a warning or error named.
function(choochoo_probe_build ok_out named_out source run)
  set(compile ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  if(NOT CMAKE_POSITION_INDEPENDENT_CODE)
    set(compile)
  endif()
  set(link)
  foreach(item IN LISTS ARGN)
    string(REPLACE " " ";" words "${item}")
    list(POP_FRONT words kind)
    list(APPEND ${kind} ${words})
  endforeach()
  list(TRANSFORM ARGN REPLACE "^[a-z]+ " "")
  set(dir ${PROJECT_BINARY_DIR}/CMakeFiles/choochoo-probe)
  file(WRITE ${dir}/probe.cpp "${source}")
  set(CMAKE_TRY_COMPILE_CONFIGURATION ${choochoo_build_type})
  set(program ${dir}/probe${CMAKE_EXECUTABLE_SUFFIX})
  file(REMOVE ${program})
  # In the C locale, so that what the compiler says is in English and its quotes are ASCII.
  set(locale_set OFF)
  if(DEFINED ENV{LC_ALL})
    set(locale_set ON)
    set(locale "$ENV{LC_ALL}")
  endif()
  set(ENV{LC_ALL} C)
  # try_compile keeps its answer in the cache, where an earlier one would stand; and before
  # CMake 3.25 it cannot be told not to.
  unset(choochoo_built)
  unset(choochoo_built CACHE)
  try_compile(choochoo_built ${dir} SOURCES ${dir}/probe.cpp
    COMPILE_DEFINITIONS ${compile}
    LINK_OPTIONS ${link}
    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    OUTPUT_VARIABLE log
    COPY_FILE ${program} COPY_FILE_ERROR copy_error)
  if(locale_set)
    set(ENV{LC_ALL} "${locale}")
  else()
    unset(ENV{LC_ALL})
  endif()
  set(ok ${choochoo_built})
  unset(choochoo_built CACHE)
  file(WRITE ${dir}/log.txt "${log}")
  # What the probe's source found of the compiler, as a string in the program.
  if(ok AND NOT copy_error)
    file(STRINGS ${program} facts REGEX "CHOOCHOO_FACTS," LIMIT_COUNT 1)
    if(facts MATCHES "CHOOCHOO_FACTS,([^,]*,[^,]*,[01]),")
      set(CHOOCHOO_PROBE_FACTS "${CMAKE_MATCH_1}" CACHE INTERNAL
        "The probe's C++ library, its version, and whether the compiler optimises")
    endif()
  endif()
  choochoo_probe_named(named "${log}" ${ARGN})
  if(ok AND run AND (CMAKE_CROSSCOMPILING_EMULATOR OR NOT CMAKE_CROSSCOMPILING))
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${program}
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors TIMEOUT 60)
    if(NOT status EQUAL 0)
      string(APPEND log "\nThe probe exited with ${status}: ${errors}\n")
      file(APPEND ${dir}/log.txt "\nThe probe exited with ${status}: ${errors}\n")
      set(ok OFF)
    endif()
  endif()
  message(DEBUG "choochoo: probe with ${ARGN}: built and ran: ${ok}; named: ${named}")
  set(${ok_out} ${ok} PARENT_SCOPE)
  set(${named_out} "${named}" PARENT_SCOPE)
endfunction()

# Finds which of OPTIONAL's items can join REQUIRED's in a program built from SOURCE (and run,
# if RUN). All at once first; the items a diagnostic names are dropped, and the rest tried
# again at once; only when a build fails without naming any item is each tried on its own.
# Sets OK_OUT to whether REQUIRED's items build and KEPT_OUT to the optional items kept.
function(choochoo_probe ok_out kept_out source run)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "REQUIRED;OPTIONAL")
  set(optional ${arg_OPTIONAL})
  while(TRUE)
    choochoo_probe_build(ok named "${source}" ${run} ${arg_REQUIRED} ${optional})
    foreach(item IN LISTS arg_REQUIRED)
      string(REGEX REPLACE "^[a-z]+ " "" flags "${item}")
      if(flags IN_LIST named)
        set(${ok_out} OFF PARENT_SCOPE)
        return()
      endif()
    endforeach()
    set(kept)
    foreach(item IN LISTS optional)
      string(REGEX REPLACE "^[a-z]+ " "" flags "${item}")
      if(NOT flags IN_LIST named)
        list(APPEND kept "${item}")
      endif()
    endforeach()
    if(ok)
      set(${ok_out} ON PARENT_SCOPE)
      set(${kept_out} "${kept}" PARENT_SCOPE)
      return()
    endif()
    if(kept STREQUAL optional)
      break()
    endif()
    set(optional ${kept})
  endwhile()

  # Something failed that no diagnostic named: the required items alone, then each other one.
  set(${ok_out} OFF PARENT_SCOPE)
  if(optional)
    choochoo_probe_build(ok named "${source}" ${run} ${arg_REQUIRED})
  endif()
  if(NOT ok OR named)
    return()
  endif()
  set(kept)
  foreach(item IN LISTS optional)
    choochoo_probe_build(ok named "${source}" ${run} ${arg_REQUIRED} "${item}")
    if(ok AND NOT named)
      list(APPEND kept "${item}")
    endif()
  endforeach()
  set(${ok_out} ON PARENT_SCOPE)
  set(${kept_out} "${kept}" PARENT_SCOPE)
endfunction()
