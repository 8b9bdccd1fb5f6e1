# SPDX-License-Identifier: MIT
#
# Packages: cmake --build build --target package makes a binary tarball and a Debian package,
# --target package_source a tarball of the sources. SOURCE_DATE_EPOCH makes them reproducible.

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_VENDOR "the choochoo authors")
set(CPACK_PACKAGE_DESCRIPTION "\
choochoo counts down from 10 to 0 through one function that calls itself once
for each step, and tells each step on standard output: each call announces its
number, then the call it is about to make, and the last call announces that it
returns. In 22 lines it shows how a chain of recursive calls goes down and
comes back.")
set(CPACK_STRIP_FILES ON)
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

# Each package installs the components that belong in it: Debian's own documentation for the
# .deb, the licence and the README for the tarball. Generators.cmake picks them.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/Generators.cmake)
set(CPACK_CHOOCHOO_DEB_COMPONENTS program debian)
set(CPACK_CHOOCHOO_TGZ_COMPONENTS program doc)

set(CPACK_GENERATOR TGZ)
if(GZIP_PROGRAM)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "choochoo maintainers <maintainers@choochoo.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# Debian's own documentation: the copyright file, the changelog and the lintian override.
string(TIMESTAMP CHOOCHOO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog @ONLY)
if(GZIP_PROGRAM)
  choochoo_gzip(changelog)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides RENAME choochoo
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# The source tarball holds what git tracks: no repository, no build trees, no editor files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_SOURCE_IGNORE_FILES "\\.swp$" "~$")
set(left_out ${PROJECT_SOURCE_DIR}/.git ${PROJECT_SOURCE_DIR}/build ${PROJECT_SOURCE_DIR}/out)
if(NOT PROJECT_BINARY_DIR STREQUAL PROJECT_SOURCE_DIR)
  list(APPEND left_out ${PROJECT_BINARY_DIR})
endif()
foreach(dir IN LISTS left_out)
  string(REGEX REPLACE "([][.*+?^$()|\\])" "\\\\\\1" dir ${dir})
  list(APPEND CPACK_SOURCE_IGNORE_FILES "^${dir}/")
endforeach()

include(CPack)
