# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-arm-linux-gnueabi qemu-user
set(CHOOCHOO_PROCESSOR armv5tel)
set(CHOOCHOO_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
