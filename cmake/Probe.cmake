# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# The probes behind Hardening.cmake and Linking.cmake. A probe builds one small program with a
# set of flags and, where it must, runs it. A flag is judged by the exit status of that build
# and run and by what the compiler or linker says about that flag itself: a warning or an
# error that names it. Only what they write on standard error counts (probe-diagnostics.sh,
# the launcher of the probe's compile and link, keeps it), never the build's log, which holds
# the commands that a generator logs, with paths and the user's own flags, any of which may
# hold "warning", "error" or "unknown".
#
# Every answer is kept in the cache beside CHOOCHOO_PROBE_KEY, a hash of what the answers
# depend on (choochoo_probe_key); when the key changes, every answer is dropped and probed
# again. A generator of several configurations probes each of them on its own, and keeps
# each one's answers under names ending in _<CONFIGURATION>.

# The compiler as CMake runs it: its launcher, the compiler and the arguments given with it
# (CXX="ccache g++" makes CMAKE_CXX_COMPILER ccache and CMAKE_CXX_COMPILER_ARG1 " g++").
# Wherever the project runs the compiler itself, it runs this list.
separate_arguments(choochoo_compiler_arguments UNIX_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
set(CHOOCHOO_CXX_COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${CMAKE_CXX_COMPILER}
  ${choochoo_compiler_arguments})

# The files that a toolchain file may take in, as its own lines do not show them: the CMake
# files beside it and in its Platform/ (what it includes, what CMAKE_MODULE_PATH finds there),
# and the files its emulator runs, by their contents (a large program by its size and date).
function(choochoo_toolchain_files out)
  set(files)
  if(CMAKE_TOOLCHAIN_FILE AND EXISTS "${CMAKE_TOOLCHAIN_FILE}")
    get_filename_component(dir "${CMAKE_TOOLCHAIN_FILE}" DIRECTORY)
    file(GLOB files "${CMAKE_TOOLCHAIN_FILE}" "${dir}/*.cmake" "${dir}/Platform/*.cmake")
  endif()
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    if(IS_ABSOLUTE "${word}" AND EXISTS "${word}" AND NOT IS_DIRECTORY "${word}")
      list(APPEND files "${word}")
    endif()
  endforeach()
  set(inputs)
  foreach(file IN LISTS files)
    file(SIZE "${file}" size)
    if(size GREATER 1048576)
      file(TIMESTAMP "${file}" hash "%s" UTC)
      string(APPEND hash ",${size}")
    else()
      file(SHA256 "${file}" hash)
    endif()
    string(APPEND inputs "${file}=${hash}\n")
  endforeach()
  set(${out} "${inputs}" PARENT_SCOPE)
endfunction()

set(choochoo_probe_dir ${CMAKE_CURRENT_LIST_DIR})

# What every probe's answer depends on: the compiler, the flags it is given, the target, and
# of a generator of several configurations, the configuration's own flags.
function(choochoo_probe_key out)
  set(inputs)
  foreach(name IN ITEMS CMAKE_CXX_COMPILER CMAKE_CXX_COMPILER_ARG1 CMAKE_CXX_COMPILER_LAUNCHER
      CMAKE_CXX_LINKER_LAUNCHER CMAKE_CXX_COMPILER_ID
      CMAKE_CXX_COMPILER_VERSION CMAKE_CXX_COMPILER_TARGET CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN
      CMAKE_SYSROOT CMAKE_TOOLCHAIN_FILE CMAKE_CROSSCOMPILING_EMULATOR CMAKE_SYSTEM_NAME
      CMAKE_SYSTEM_PROCESSOR choochoo_build_type CMAKE_CXX_FLAGS "CMAKE_CXX_FLAGS_${choochoo_config}"
      CMAKE_EXE_LINKER_FLAGS "CMAKE_EXE_LINKER_FLAGS_${choochoo_config}"
      CMAKE_POSITION_INDEPENDENT_CODE CHOOCHOO_STATIC choochoo_multi_config)
    string(APPEND inputs "${name}=${${name}}\n")
  endforeach()
  # And the probes themselves.
  foreach(file IN ITEMS Probe.cmake Hardening.cmake Linking.cmake probe-diagnostics.sh)
    file(SHA256 ${choochoo_probe_dir}/${file} hash)
    string(APPEND inputs "${file}=${hash}\n")
  endforeach()
  choochoo_toolchain_files(toolchain)
  string(APPEND inputs "${toolchain}")
  string(SHA256 key "${inputs}")
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# Every answer cached by a probe, by its name in a build of one configuration; where there are
# several, each one's end in _<CONFIGURATION>.
set(choochoo_probe_answers CHOOCHOO_PROBE_FACTS CHOOCHOO_PROBE_ASKED CHOOCHOO_PROBE_REASONS
  CHOOCHOO_PROBE_COMPILE CHOOCHOO_PROBE_LINK
  CHOOCHOO_PROBE_PATH_FLAGS CHOOCHOO_PROBE_LINKED CHOOCHOO_PROBE_LINK_OPTIONS
  CHOOCHOO_PROBE_NOT_RUN)

# The configurations that the probes try, each with its own flags: the build type, or every
# configuration of a generator of several (Ninja Multi-Config).
get_property(choochoo_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(choochoo_multi_config)
  set(choochoo_configurations ${CMAKE_CONFIGURATION_TYPES})
else()
  set(choochoo_configurations "${CMAKE_BUILD_TYPE}")
endif()

# Sets the names of the configuration BUILD_TYPE: choochoo_build_type, its name;
# choochoo_config, its name in upper case, as the names of its flags' variables have it;
# choochoo_suffix, the end of its answers' names ("" where there is one configuration); and
# choochoo_say_prefix, which its configure lines begin with.
macro(choochoo_configuration build_type)
  set(choochoo_build_type "${build_type}")
  string(TOUPPER "${choochoo_build_type}" choochoo_config)
  set(choochoo_suffix "")
  set(choochoo_say_prefix "")
  if(choochoo_multi_config)
    set(choochoo_suffix _${choochoo_config})
    set(choochoo_say_prefix "${choochoo_build_type}: ")
  endif()
endmacro()

# Sets the names of the configuration BUILD_TYPE for its probes, and drops its answers where
# they were made with other inputs.
macro(choochoo_probe_configuration build_type)
  choochoo_configuration("${build_type}")
  choochoo_probe_key(choochoo_probe_key)
  if(NOT "${CHOOCHOO_PROBE_KEY${choochoo_suffix}}" STREQUAL "${choochoo_probe_key}")
    foreach(answer IN LISTS choochoo_probe_answers)
      unset(${answer}${choochoo_suffix} CACHE)
    endforeach()
  endif()
endmacro()
# Set once every answer of the configuration is in (Linking.cmake), so that a configure that
# stops half-way leaves no key over answers it never made.
macro(choochoo_probe_done)
  set(CHOOCHOO_PROBE_KEY${choochoo_suffix} ${choochoo_probe_key} CACHE INTERNAL
    "What the probes' answers were made with")
endmacro()

# Says, as a configure line, the words given (after the configuration's name, where there are
# several), and keeps the line: CMakeFiles/choochoo-said.txt holds what a configure said of
# the hardening, the link and the packages, for the tests that compare two.
function(choochoo_say)
  set(line "${choochoo_say_prefix}")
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

# The items of ITEMS that a warning or an error in LOG, what the compiler and the linker
# said, names. An item is a flag, or a few flags that belong together, separated by spaces.
# The paths are cut out first; a compiler names a driver or compiler flag in quotes
# ('-fstack-clash-protection'), a macro as a word of its own (_FORTIFY_SOURCE, never
# -D_FORTIFY_SOURCE=3 as a command line has it), and ld an option of -Wl, as it sees it
# ("-z pack-relative-relocs", "--gc-sections"), never with the commas of a command line.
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
  # The compile and the link run under probe-diagnostics.sh, ahead of the build's own
  # launchers, which keeps what they write on standard error in the diagnostics file: that is
  # what the probe reads. CMake 3.20 has no launcher for the link (CMAKE_CXX_LINKER_LAUNCHER
  # comes in 3.21), nor a generator that ignores launchers one for anything: there the whole
  # log is read.
  set(diagnostics ${dir}/diagnostics.txt)
  file(REMOVE ${diagnostics})
  set(capture sh ${choochoo_probe_dir}/probe-diagnostics.sh ${diagnostics})
  set(compile_launcher ${capture} ${CMAKE_CXX_COMPILER_LAUNCHER})
  set(link_launcher ${capture} ${CMAKE_CXX_LINKER_LAUNCHER})
  # try_compile keeps its answer in the cache, where an earlier one would stand; and before
  # CMake 3.25 it cannot be told not to.
  unset(choochoo_built)
  unset(choochoo_built CACHE)
  # A generator of several configurations builds the probe's own project with only the one
  # probed, whatever its name (None, as debhelper gives it, is none of CMake's defaults).
  set(configurations)
  if(choochoo_multi_config)
    set(configurations "-DCMAKE_CONFIGURATION_TYPES=${choochoo_build_type}")
  endif()
  try_compile(choochoo_built ${dir} SOURCES ${dir}/probe.cpp
    CMAKE_FLAGS "-DCMAKE_CXX_COMPILER_LAUNCHER=${compile_launcher}"
      "-DCMAKE_CXX_LINKER_LAUNCHER=${link_launcher}" ${configurations}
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
  set(said "")
  if(EXISTS ${diagnostics})
    file(READ ${diagnostics} said)
  endif()
  if(NOT EXISTS ${diagnostics} OR CMAKE_VERSION VERSION_LESS 3.21)
    set(said "${log}")
  endif()
  file(WRITE ${dir}/log.txt "${log}\nWhat the compiler and the linker said:\n${said}")
  # What the probe's source found of the compiler, as a string in the program.
  if(ok AND NOT copy_error)
    file(STRINGS ${program} facts REGEX "CHOOCHOO_FACTS," LIMIT_COUNT 1)
    if(facts MATCHES "CHOOCHOO_FACTS,([^,]*,[^,]*,[01]),")
      set(CHOOCHOO_PROBE_FACTS${choochoo_suffix} "${CMAKE_MATCH_1}" CACHE INTERNAL
        "The probe's C++ library, its version, and whether the compiler optimises")
    endif()
  endif()
  choochoo_probe_named(named "${said}" ${ARGN})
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
