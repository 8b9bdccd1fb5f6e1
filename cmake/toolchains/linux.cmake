# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Linux on another processor, cross-compiled with Debian's cross g++ for the triplet that names
# the target's own file, which sets CHOOCHOO_PROCESSOR and CHOOCHOO_EMULATOR and includes this.
get_filename_component(CHOOCHOO_TRIPLET "${CMAKE_PARENT_LIST_FILE}" NAME_WE)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CHOOCHOO_PROCESSOR})
set(CMAKE_C_COMPILER ${CHOOCHOO_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CHOOCHOO_TRIPLET}-g++)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${CHOOCHOO_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An absolute path: the tests start the program through it themselves. qemu's -L lets a
# dynamic program of the target find its loader and libraries, in the cross toolchain's root.
find_program(CHOOCHOO_EMULATOR_PROGRAM ${CHOOCHOO_EMULATOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CHOOCHOO_EMULATOR_PROGRAM})
if(CHOOCHOO_EMULATOR MATCHES "^qemu-")
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${CHOOCHOO_TRIPLET})
endif()
