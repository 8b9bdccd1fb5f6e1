# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The targets package (the binary archive and, on Linux, the .deb) and package_source, which
# package.sh makes. What cannot be made here is said now, with why; package makes the rest.

set(CHOOCHOO_MAINTAINER "choochoo maintainers <maintainers@choochoo.example>")
set(CHOOCHOO_ARCHIVE choochoo-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CHOOCHOO_FORMAT tgz)
if(WIN32)
  set(CHOOCHOO_FORMAT zip)
  find_program(ZIP_PROGRAM zip)
endif()

# The compiler as CMake runs it, with its launcher and the arguments given with it
# (CXX="ccache g++" makes CMAKE_CXX_COMPILER ccache and CMAKE_CXX_COMPILER_ARG1 " g++").
separate_arguments(arguments UNIX_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
set(CHOOCHOO_CXX_COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${CMAKE_CXX_COMPILER} ${arguments})

# A package's name says no build type (a .deb's has no room for one) and is taken for the
# release's, optimised and hardened: so only the configuration this tree packages is packaged,
# never a Debug one (configure says so, and package fails, saying what to configure).
set(CHOOCHOO_NOT_PACKAGED "")
string(TOUPPER "${CHOOCHOO_PACKAGED_CONFIGURATION}" packaged_type)
if(packaged_type STREQUAL "DEBUG")
  string(CONCAT CHOOCHOO_NOT_PACKAGED "a Debug build is not packaged: configure with "
    "-DCMAKE_BUILD_TYPE=Release (with several configurations, -DCMAKE_DEFAULT_BUILD_TYPE) "
    "to package")
  message(STATUS "choochoo: ${CHOOCHOO_NOT_PACKAGED}")
endif()

find_program(GIT_PROGRAM git)
if(NOT GIT_PROGRAM)
  message(STATUS "choochoo: git is not installed: package_source cannot make the source tarball")
endif()
set(archive_format ${CHOOCHOO_FORMAT})
if(NOT CMAKE_STRIP)
  message(STATUS "choochoo: no strip for this target (CMAKE_STRIP): no binary package")
  set(archive_format "")
elseif(WIN32 AND NOT ZIP_PROGRAM)
  message(STATUS "choochoo: zip is not installed: no ${CHOOCHOO_ARCHIVE}.zip")
  set(archive_format "")
endif()

# A Linux target's .deb, made with dpkg-dev's tools as debhelper makes one; a dynamic program's
# Depends by dpkg-shlibdeps, which a cross toolchain's own libraries, in no package, defeat.
set(CHOOCHOO_DEB "")
set(CHOOCHOO_LINK_DEPENDENCIES "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_STRIP)
  set(no_deb "")
  set(tools dpkg-architecture dpkg-gencontrol dpkg-deb dpkg-query)
  if(CHOOCHOO_LINK STREQUAL "dynamic" AND CMAKE_CROSSCOMPILING)
    string(CONCAT no_deb "a dynamic program of a cross build: dpkg-shlibdeps cannot find the "
      "packages of the target's libraries here, for its Depends")
  elseif(CHOOCHOO_LINK STREQUAL "dynamic")
    list(APPEND tools dpkg-shlibdeps)
  endif()
  foreach(tool IN LISTS tools)
    string(TOUPPER ${tool} variable)
    string(REPLACE - _ variable ${variable})
    find_program(${variable} ${tool})
    if(NOT ${variable} AND NOT no_deb)
      set(no_deb "${tool} is not installed (dpkg-dev)")
    endif()
  endforeach()
  if(no_deb)
    message(STATUS "choochoo: ${no_deb}: no .deb")
  else()
    # Debian's name for the first triplet found: -f, as a dpkg-buildpackage around this build
    # exports a DEB_HOST_ARCH that would answer otherwise; never an empty -t (this machine's).
    set(triplet ${CMAKE_CXX_COMPILER_TARGET} ${CMAKE_LIBRARY_ARCHITECTURE})
    if(NOT triplet)
      execute_process(COMMAND ${CHOOCHOO_CXX_COMMAND} -dumpmachine
        OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    set(CHOOCHOO_DEB_ARCH "")
    if(triplet)
      list(GET triplet 0 triplet)
      execute_process(COMMAND ${DPKG_ARCHITECTURE} -f -t "${triplet}" -qDEB_HOST_ARCH
        OUTPUT_VARIABLE CHOOCHOO_DEB_ARCH ERROR_VARIABLE error
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    endif()
    if(CHOOCHOO_DEB_ARCH STREQUAL "")
      message(FATAL_ERROR "choochoo: Debian knows no architecture for this target's triplet, "
        "'${triplet}' (or none was found), which its .deb must name: ${error}")
    endif()
    set(CHOOCHOO_DEB ${PROJECT_NAME}_${PROJECT_VERSION}_${CHOOCHOO_DEB_ARCH}.deb)

    # A static program's Built-Using fields name the sources of what its link took in, which
    # the linker lists (ld --dependency-file, binutils 2.35 and lld): through -Xlinker, as
    # -Wl, would split the path at its commas; a list for each configuration, if several; the
    # probe's own elsewhere, as a reconfigure that relinks nothing keeps the program's.
    if(NOT CHOOCHOO_LINK STREQUAL "dynamic")
      execute_process(COMMAND ${CHOOCHOO_CXX_COMMAND} -Xlinker
        "--dependency-file=${PROJECT_BINARY_DIR}/CMakeFiles/choochoo-link-probe.d"
        -Wl,--version RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      set(dependencies ${PROJECT_BINARY_DIR}/choochoo-link.d)
      if(multi_config)
        set(dependencies ${PROJECT_BINARY_DIR}/choochoo-link-$<CONFIG>.d)
      endif()
      if(status EQUAL 0)
        target_link_options(choochoo PRIVATE -Xlinker "--dependency-file=${dependencies}")
        set(CHOOCHOO_LINK_DEPENDENCIES ${dependencies})
      else()
        message(STATUS "choochoo: this linker cannot list what it links (--dependency-file): "
          "the .deb gets no Built-Using fields")
      endif()
    endif()

    # The copyright file holds the text of LICENSE below its title and copyright lines, in
    # Debian's form: each line indented, a blank one written ".".
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
    string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n(.*[^\n])\n*$" " \\1" licence "${licence}")
    string(REPLACE "\n\n" "\n.\n" licence "${licence}")
    string(REPLACE "\n" "\n " CHOOCHOO_LICENCE "${licence}")
    foreach(file IN ITEMS control changelog copyright)
      configure_file(${CMAKE_CURRENT_LIST_DIR}/${file}.in ${file} @ONLY)
    endforeach()
    choochoo_gzip(changelog)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_BINARY_DIR}/copyright
      DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endif()

set(package_command ${CMAKE_COMMAND} -E env
  CMAKE=${CMAKE_COMMAND} BUILD=${PROJECT_BINARY_DIR} CONFIG=$<CONFIG>
  PACKAGED=${CHOOCHOO_PACKAGED_CONFIGURATION} "REFUSE=${CHOOCHOO_NOT_PACKAGED}"
  SOURCE=${PROJECT_SOURCE_DIR} SOURCE_DATE_EPOCH=${CHOOCHOO_SOURCE_DATE_EPOCH}
  STRIP=${CMAKE_STRIP} ARCHIVE=${CHOOCHOO_ARCHIVE} FORMAT=${archive_format}
  SOURCE_ARCHIVE=${PROJECT_NAME}-${PROJECT_VERSION} DEB=${CHOOCHOO_DEB}
  CONTROL=${CMAKE_CURRENT_BINARY_DIR}/control CHANGELOG=${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEB_ARCH=${CHOOCHOO_DEB_ARCH} LINK=${CHOOCHOO_LINK}
  LINK_DEPENDENCIES=${CHOOCHOO_LINK_DEPENDENCIES}
  sh ${CMAKE_CURRENT_LIST_DIR}/package.sh)
add_custom_target(package COMMAND ${package_command} binary
  COMMENT "Packaging ${CHOOCHOO_ARCHIVE} ${CHOOCHOO_DEB}" VERBATIM)
add_dependencies(package choochoo ${CHOOCHOO_DOC_TARGETS})
add_custom_target(package_source COMMAND ${package_command} source
  COMMENT "Packaging the sources of ${PROJECT_NAME} ${PROJECT_VERSION}" VERBATIM)
