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

# Debian's name for the target's architecture, from the compiler's own triplet, as Debian maps
# one to the other: dpkg-architecture's, with -f, since a dpkg-buildpackage around this build
# exports its own DEB_HOST_ARCH, which dpkg-architecture would answer with otherwise. A triplet
# that Debian does not know stops the configuration: a Linux target makes a .deb.
find_program(DPKG_ARCHITECTURE dpkg-architecture)
function(choochoo_debian_architecture out)
  if(CMAKE_CXX_COMPILER_TARGET)
    set(triplet ${CMAKE_CXX_COMPILER_TARGET})
  else()
    separate_arguments(arguments UNIX_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${arguments} -dumpmachine
      OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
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

set(CHOOCHOO_DEB "")
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_QUERY dpkg-query)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(NOT DPKG_ARCHITECTURE)
    message(STATUS "choochoo: dpkg-architecture (dpkg-dev) is not installed: no .deb")
  else()
    choochoo_debian_architecture(CHOOCHOO_DEB_ARCH)
    if(NOT DPKG_DEB)
      message(STATUS "choochoo: dpkg-deb is not installed: no .deb")
    else()
      set(CHOOCHOO_DEB ${PROJECT_NAME}_${PROJECT_VERSION}_${CHOOCHOO_DEB_ARCH}.deb)
    endif()
  endif()
endif()

set(CHOOCHOO_LINK_DEPENDENCIES "")
if(CHOOCHOO_DEB)
  # A static program's Built-Using fields name the sources of what its link took in: the
  # linker lists every input of the link that made it (ld --dependency-file, binutils 2.35
  # and lld), and package.sh asks dpkg whose they are. A dynamic program's Depends comes
  # from dpkg-shlibdeps when packaging.
  set(CHOOCHOO_STATIC_OVERRIDE "")
  set(CHOOCHOO_FIELD_OVERRIDE "")
  if(NOT CHOOCHOO_LINK STREQUAL "dynamic" AND DPKG_QUERY)
    set(dependencies ${PROJECT_BINARY_DIR}/choochoo-link.d)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} "-Wl,--dependency-file=${dependencies}"
      -Wl,--version RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      target_link_options(choochoo PRIVATE "LINKER:--dependency-file=${dependencies}")
      set(CHOOCHOO_LINK_DEPENDENCIES ${dependencies})
      set(CHOOCHOO_FIELD_OVERRIDE "choochoo: unknown-field Static-Built-Using")
    else()
      message(STATUS "choochoo: this linker cannot list what it links (--dependency-file): "
        "the .deb gets no Built-Using fields")
    endif()
  endif()
  if(CHOOCHOO_LINK STREQUAL "static-pie")
    set(CHOOCHOO_STATIC_OVERRIDE "choochoo: shared-library-lacks-prerequisites [usr/bin/choochoo]")
  elseif(CHOOCHOO_LINK STREQUAL "static")
    set(CHOOCHOO_STATIC_OVERRIDE "choochoo: statically-linked-binary [usr/bin/choochoo]")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/control.in control @ONLY)

  # Debian's own documentation: the copyright file, the changelog and the lintian overrides.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog @ONLY)
  choochoo_gzip(changelog)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  # Only a static program has anything for lintian to let pass.
  if(NOT CHOOCHOO_LINK STREQUAL "dynamic")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/lintian-overrides.in lintian-overrides @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides RENAME choochoo
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endif()

set(package_settings
  CMAKE=${CMAKE_COMMAND} BUILD=${PROJECT_BINARY_DIR} CONFIG=$<CONFIG>
  SOURCE=${PROJECT_SOURCE_DIR} SOURCE_DATE_EPOCH=${CHOOCHOO_SOURCE_DATE_EPOCH}
  STRIP=${CMAKE_STRIP} ARCHIVE=${CHOOCHOO_ARCHIVE} FORMAT=${CHOOCHOO_FORMAT}
  DEB=${CHOOCHOO_DEB} CONTROL=${CMAKE_CURRENT_BINARY_DIR}/control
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
