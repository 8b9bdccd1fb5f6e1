# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# Packages, named for the target they hold: cmake --build build --target package makes the
# binary archive (a tarball, or a zip on Windows) and, on Linux, the Debian package;
# --target package_source the source tarball. packaging/package.sh makes them reproducibly.

set(CHOOCHOO_MAINTAINER "choochoo maintainers <maintainers@choochoo.example>")
set(CHOOCHOO_ARCHIVE ${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CHOOCHOO_FORMAT tgz)
if(WIN32)
  set(CHOOCHOO_FORMAT zip)
endif()

# The compiler as CMake runs it, with its launcher and the arguments given with it
# (CXX="ccache g++" makes CMAKE_CXX_COMPILER ccache and CMAKE_CXX_COMPILER_ARG1 " g++").
separate_arguments(arguments UNIX_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
set(CHOOCHOO_CXX_COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${CMAKE_CXX_COMPILER} ${arguments})

# Debian's name for the target's architecture, from the compiler's own triplet, as Debian maps
# one to the other: dpkg-architecture's, with -f, since a dpkg-buildpackage around this build
# exports its own DEB_HOST_ARCH, which dpkg-architecture would answer with otherwise. A triplet
# that Debian does not know stops the configuration: a Linux target makes a .deb.
find_program(DPKG_ARCHITECTURE dpkg-architecture)
function(choochoo_debian_architecture out)
  set(triplet ${CMAKE_CXX_COMPILER_TARGET})
  if(NOT triplet)
    set(triplet ${CMAKE_LIBRARY_ARCHITECTURE})
  endif()
  if(NOT triplet)
    execute_process(COMMAND ${CHOOCHOO_CXX_COMMAND} -dumpmachine
      OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  # An empty -t would ask dpkg-architecture for this machine's architecture.
  if(triplet STREQUAL "")
    message(FATAL_ERROR "choochoo: the compiler names no target (-dumpmachine), "
      "which the .deb's architecture comes from: ${CHOOCHOO_CXX_COMMAND}")
  endif()
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -f -t "${triplet}" -qDEB_HOST_ARCH
    OUTPUT_VARIABLE architecture ERROR_VARIABLE error RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR architecture STREQUAL "")
    message(FATAL_ERROR "choochoo: Debian knows no architecture for this target, "
      "${triplet}, which its .deb must name: ${error}")
  endif()
  set(${out} ${architecture} PARENT_SCOPE)
endfunction()

# Whether each package can be made here is known now, and said with the reason where it
# cannot: package then makes the others and succeeds.
set(CHOOCHOO_DEB "")
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_GENCONTROL dpkg-gencontrol)
find_program(DPKG_QUERY dpkg-query)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(GIT_PROGRAM git)
if(CHOOCHOO_FORMAT STREQUAL "zip")
  find_program(ZIP_PROGRAM zip)
endif()
# The binary archive's format, or none.
set(archive_format ${CHOOCHOO_FORMAT})
if(NOT CMAKE_STRIP)
  message(STATUS "choochoo: no strip for this target (CMAKE_STRIP): no binary package")
  set(archive_format "")
elseif(CHOOCHOO_FORMAT STREQUAL "zip" AND NOT ZIP_PROGRAM)
  message(STATUS "choochoo: zip is not installed: no ${CHOOCHOO_ARCHIVE}.zip")
  set(archive_format "")
endif()
if(NOT GIT_PROGRAM)
  message(STATUS "choochoo: git is not installed: package_source cannot make the source tarball")
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_STRIP AND NOT DPKG_ARCHITECTURE)
  message(STATUS "choochoo: dpkg-architecture (dpkg-dev) is not installed: no .deb")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_STRIP)
  choochoo_debian_architecture(CHOOCHOO_DEB_ARCH)
  if(NOT DPKG_DEB)
    message(STATUS "choochoo: dpkg-deb is not installed: no .deb")
  elseif(NOT DPKG_GENCONTROL)
    message(STATUS "choochoo: dpkg-gencontrol is not installed (dpkg-dev): no .deb")
  elseif(CHOOCHOO_LINK STREQUAL "dynamic" AND CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps reads the target's libraries as installed packages of its architecture;
    # the cross toolchain's own copies in its sysroot belong to no such package.
    message(STATUS "choochoo: a dynamic program of a cross build: dpkg-shlibdeps cannot find the "
      "packages of the target's libraries here, for its Depends: no .deb")
  elseif(CHOOCHOO_LINK STREQUAL "dynamic" AND NOT DPKG_SHLIBDEPS)
    message(STATUS "choochoo: dpkg-shlibdeps is not installed (dpkg-dev), which a dynamic program's "
      "Depends come from: no .deb")
  else()
    set(CHOOCHOO_DEB ${PROJECT_NAME}_${PROJECT_VERSION}_${CHOOCHOO_DEB_ARCH}.deb)
  endif()
endif()

# A package's name says no build type (a .deb's has no room for one), and a Debian user takes
# choochoo_<version>_<arch>.deb for the release: optimised, hardened. So only the configuration
# this tree packages is packaged (package.sh fails for another, naming it), and never a Debug
# build: package fails there, saying what to configure, and configure says so.
set(CHOOCHOO_NOT_PACKAGED "")
string(TOUPPER "${CHOOCHOO_PACKAGED_CONFIGURATION}" packaged_type)
if(packaged_type STREQUAL "DEBUG")
  string(CONCAT CHOOCHOO_NOT_PACKAGED "a Debug build is not packaged: configure with "
    "-DCMAKE_BUILD_TYPE=Release (with several configurations, -DCMAKE_DEFAULT_BUILD_TYPE) "
    "to package")
  message(STATUS "choochoo: ${CHOOCHOO_NOT_PACKAGED}")
endif()

set(CHOOCHOO_LINK_DEPENDENCIES "")
if(CHOOCHOO_DEB)
  # A static program's Built-Using fields name the sources of what its link took in: the
  # linker lists every input of the link that made it (ld --dependency-file, binutils 2.35
  # and lld), and package.sh asks dpkg whose they are. A dynamic program's Depends comes
  # from dpkg-shlibdeps when packaging.
  if(NOT CHOOCHOO_LINK STREQUAL "dynamic" AND NOT DPKG_QUERY)
    message(STATUS "choochoo: dpkg-query is not installed: the .deb gets no Built-Using fields")
  elseif(NOT CHOOCHOO_LINK STREQUAL "dynamic")
    # Through -Xlinker, as -Wl, would split the path at its commas. The probe's list is not
    # the program's, which a reconfigure that relinks nothing keeps.
    execute_process(COMMAND ${CHOOCHOO_CXX_COMMAND} -Xlinker
      "--dependency-file=${PROJECT_BINARY_DIR}/CMakeFiles/choochoo-link-probe.d"
      -Wl,--version RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    set(dependencies ${PROJECT_BINARY_DIR}/choochoo-link.d)
    # One list for each configuration, where there are several.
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

set(package_settings
  CMAKE=${CMAKE_COMMAND} BUILD=${PROJECT_BINARY_DIR} CONFIG=$<CONFIG>
  PACKAGED=${CHOOCHOO_PACKAGED_CONFIGURATION} "REFUSE=${CHOOCHOO_NOT_PACKAGED}"
  SOURCE=${PROJECT_SOURCE_DIR} SOURCE_DATE_EPOCH=${CHOOCHOO_SOURCE_DATE_EPOCH}
  STRIP=${CMAKE_STRIP} ARCHIVE=${CHOOCHOO_ARCHIVE} FORMAT=${archive_format}
  DEB=${CHOOCHOO_DEB} CONTROL=${CMAKE_CURRENT_BINARY_DIR}/control
  CHANGELOG=${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEB_ARCH=${CHOOCHOO_DEB_ARCH} LINK=${CHOOCHOO_LINK}
  LINK_DEPENDENCIES=${CHOOCHOO_LINK_DEPENDENCIES}
  SOURCE_ARCHIVE=${PROJECT_NAME}-${PROJECT_VERSION})
add_custom_target(package
  COMMAND ${CMAKE_COMMAND} -E env ${package_settings}
    sh ${CMAKE_CURRENT_LIST_DIR}/package.sh binary
  COMMENT "Packaging ${CHOOCHOO_ARCHIVE} ${CHOOCHOO_DEB}" VERBATIM)
add_dependencies(package choochoo ${CHOOCHOO_DOC_TARGETS})
add_custom_target(package_source
  COMMAND ${CMAKE_COMMAND} -E env ${package_settings}
    sh ${CMAKE_CURRENT_LIST_DIR}/package.sh source
  COMMENT "Packaging the sources of ${PROJECT_NAME} ${PROJECT_VERSION}" VERBATIM)
