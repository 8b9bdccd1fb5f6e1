# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-s390x-linux-gnu qemu-user
set(CHOOCHOO_PROCESSOR s390x)
set(CHOOCHOO_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
