# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-powerpc-linux-gnu qemu-user
set(CHOOCHOO_PROCESSOR ppc)
set(CHOOCHOO_EMULATOR qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
