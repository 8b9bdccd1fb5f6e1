# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# cli_tests of a target whose programs run here under a runner: built for this machine (host/),
# they start the program through it. WASI has no processes; Windows's are as well run from here.

include(ExternalProject)

set(host_build ${CMAKE_CURRENT_BINARY_DIR}/host)
set(host_cli_tests ${host_build}/cli_tests${CMAKE_HOST_EXECUTABLE_SUFFIX})
# The host project finds its own compiler and flags; CMAKE_CACHE_ARGS keeps lists whole.
ExternalProject_Add(host_cli_tests
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/host
  BINARY_DIR ${host_build}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  CMAKE_CACHE_ARGS
    "-DCHOOCHOO_COMMAND:STRING=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:choochoo>"
    "-DCHOOCHOO_GOLDEN:STRING=${CMAKE_CURRENT_BINARY_DIR}/golden"
    "-DCHOOCHOO_CRLF:BOOL=${WIN32}" "-DCHOOCHOO_WASI:BOOL=${WASI}"
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${host_cli_tests})
add_dependencies(host_cli_tests choochoo)

add_executable(cli_tests IMPORTED)
set_target_properties(cli_tests PROPERTIES IMPORTED_LOCATION ${host_cli_tests}
  CROSSCOMPILING_EMULATOR "")
