# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-riscv64-linux-gnu qemu-user
set(CHOOCHOO_PROCESSOR riscv64)
set(CHOOCHOO_EMULATOR qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
