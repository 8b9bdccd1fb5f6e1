# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-powerpc64le-linux-gnu qemu-user
set(CHOOCHOO_PROCESSOR ppc64le)
set(CHOOCHOO_EMULATOR qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
