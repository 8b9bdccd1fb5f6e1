# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-aarch64-linux-gnu qemu-user
set(CHOOCHOO_PROCESSOR aarch64)
set(CHOOCHOO_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
