# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Debian packages: g++-i686-linux-gnu
set(CHOOCHOO_PROCESSOR i686)
# This machine runs i686 programs itself: env only starts them, and lets CMake run its
# probes, which it does only through an emulator when cross-compiling.
set(CHOOCHOO_EMULATOR env)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
