# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-mipsel-linux-gnu qemu-user
set(CHOOCHOO_PROCESSOR mipsel)
set(CHOOCHOO_EMULATOR qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
