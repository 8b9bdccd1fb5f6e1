# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-mips64el-linux-gnuabi64 qemu-user
set(CHOOCHOO_PROCESSOR mips64el)
set(CHOOCHOO_EMULATOR qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
