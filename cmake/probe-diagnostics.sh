#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The launcher of the probe's compile and link (Probe.cmake): runs the command, adding what it
# writes on standard error to FILE, so that the probe reads what the compiler and the linker
# say, and never the commands that a generator logs around them.
# Usage: probe-diagnostics.sh FILE COMMAND [ARGUMENT...]
file=$1
shift
"$@" 2>>"$file"
