# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-arm-linux-gnueabi qemu-user
set(CHOOCHOO_TRIPLET arm-linux-gnueabi)
set(CHOOCHOO_PROCESSOR armv5tel)
set(CHOOCHOO_EMULATOR qemu-arm)
set(CHOOCHOO_EMULATOR_OPTIONS -L /usr/arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
