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

# Debian's name for the target's architecture, from the compiler's own triplet.
function(choochoo_debian_architecture out)
  set(${out} "" PARENT_SCOPE)
  if(CMAKE_CXX_COMPILER_TARGET)
    set(triplet ${CMAKE_CXX_COMPILER_TARGET})
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
      OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(architectures
    "^x86_64-.*linux-gnu$" amd64
    "^i[3-6]86-.*linux-gnu$" i386
    "^aarch64-.*linux-gnu$" arm64
    "^arm.*-linux-gnueabihf$" armhf
    "^arm.*-linux-gnueabi$" armel
    "^riscv64-.*linux-gnu$" riscv64
    "^s390x-.*linux-gnu$" s390x
    "^powerpc64le-.*linux-gnu$" ppc64el
    "^powerpc-.*linux-gnu$" powerpc
    "^mips64el-.*linux-gnuabi64$" mips64el
    "^mipsel-.*linux-gnu$" mipsel)
  while(architectures)
    list(POP_FRONT architectures pattern architecture)
    if(triplet MATCHES "${pattern}")
      set(${out} ${architecture} PARENT_SCOPE)
      return()
    endif()
  endwhile()
endfunction()

# The source packages of everything a static link takes in, as "name (= version)", read from
# the linker's trace of a probe linked like choochoo and from dpkg's database. BUILT_USING gets
# the C library's alone: it is under the LGPL, whose sources a distribution must then keep.
function(choochoo_static_sources static_out built_using_out)
  set(probe ${PROJECT_BINARY_DIR}/CMakeFiles/choochoo-sources/probe.cpp)
  file(WRITE ${probe} "#include <iostream>\nint main() { std::cout << \"choo\" << std::endl; }\n")
  get_target_property(link_options choochoo LINK_OPTIONS)
  try_compile(linked ${PROJECT_BINARY_DIR}/CMakeFiles/choochoo-sources SOURCES ${probe}
    COMPILE_DEFINITIONS ${CMAKE_CXX_COMPILE_OPTIONS_PIE}
    LINK_OPTIONS ${link_options} -Wl,--trace
    OUTPUT_VARIABLE trace)
  string(REPLACE "\n" ";" lines "${trace}")
  set(sources)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(/[^ ()]+\\.[ao])(\\(.*\\))?$")
      continue()
    endif()
    file(REAL_PATH ${CMAKE_MATCH_1} input)
    execute_process(COMMAND ${DPKG_QUERY} -S ${input}
      OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT owner MATCHES "^([^:,]+(:[a-z0-9]+)?): ")
      continue()
    endif()
    execute_process(COMMAND ${DPKG_QUERY} -W
      "--showformat=\${source:Package} (= \${source:Version})" ${CMAKE_MATCH_1}
      OUTPUT_VARIABLE source)
    list(APPEND sources "${source}")
    if(input MATCHES "/libc\\.a$")
      set(${built_using_out} "${source}" PARENT_SCOPE)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " sources)
  set(${static_out} "${sources}" PARENT_SCOPE)
endfunction()

set(CHOOCHOO_DEB "")
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_QUERY dpkg-query)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  choochoo_debian_architecture(CHOOCHOO_DEB_ARCH)
  if(NOT CHOOCHOO_DEB_ARCH)
    message(STATUS "choochoo: no Debian architecture is known for this target: no .deb")
  elseif(NOT DPKG_DEB)
    message(STATUS "choochoo: dpkg-deb is not installed: no .deb")
  else()
    set(CHOOCHOO_DEB ${PROJECT_NAME}_${PROJECT_VERSION}_${CHOOCHOO_DEB_ARCH}.deb)
  endif()
endif()

if(CHOOCHOO_DEB)
  set(CHOOCHOO_BUILT_USING "")
  set(CHOOCHOO_STATIC_OVERRIDE "")
  set(CHOOCHOO_FIELD_OVERRIDE "")
  if(CHOOCHOO_LINK STREQUAL "static-pie")
    set(CHOOCHOO_STATIC_OVERRIDE "choochoo: shared-library-lacks-prerequisites [usr/bin/choochoo]")
  elseif(CHOOCHOO_LINK STREQUAL "static")
    set(CHOOCHOO_STATIC_OVERRIDE "choochoo: statically-linked-binary [usr/bin/choochoo]")
  endif()
  if(NOT CHOOCHOO_LINK STREQUAL "dynamic" AND DPKG_QUERY)
    choochoo_static_sources(static_sources libc_source)
    if(libc_source)
      string(APPEND CHOOCHOO_BUILT_USING "Built-Using: ${libc_source}\n")
    endif()
    if(static_sources)
      string(APPEND CHOOCHOO_BUILT_USING "Static-Built-Using: ${static_sources}\n")
      set(CHOOCHOO_FIELD_OVERRIDE "choochoo: unknown-field Static-Built-Using")
    endif()
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/control.in control @ONLY)

  # Debian's own documentation: the copyright file, the changelog and the lintian override.
  string(TIMESTAMP CHOOCHOO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/lintian-overrides.in lintian-overrides @ONLY)
  choochoo_gzip(changelog)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides RENAME choochoo
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(package_settings
  CMAKE=${CMAKE_COMMAND} BUILD=${PROJECT_BINARY_DIR} CONFIG=$<CONFIG>
  SOURCE=${PROJECT_SOURCE_DIR} SOURCE_DATE_EPOCH=${CHOOCHOO_SOURCE_DATE_EPOCH}
  STRIP=${CMAKE_STRIP} ARCHIVE=${CHOOCHOO_ARCHIVE} FORMAT=${CHOOCHOO_FORMAT}
  DEB=${CHOOCHOO_DEB} CONTROL=${CMAKE_CURRENT_BINARY_DIR}/control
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
