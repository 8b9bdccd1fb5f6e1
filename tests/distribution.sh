#!/bin/sh
# SPDX-License-Identifier: MIT
# Built the way debhelper builds a CMake project, with Debian's hardening flags all on, the
# sources configure, build and pass every other test.
# Usage: distribution.sh CMAKE CTEST SOURCE WORK CXX
cmake=$1 ctest=$2 source=$3 work=$4 cxx=$5
command -v dpkg-buildflags >/dev/null || { echo "skipped: dpkg-buildflags is not installed"; exit 77; }

# dpkg-buildflags maps the directory it runs in, the package's top, out of debug info.
cd "$source" || exit 1
DEB_BUILD_MAINT_OPTIONS=hardening=+all && export DEB_BUILD_MAINT_OPTIONS
CFLAGS=$(dpkg-buildflags --get CFLAGS) &&
    CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) &&
    CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS) &&
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS) || exit 1
# CMake reads no CPPFLAGS: debhelper adds them to CFLAGS and CXXFLAGS.
CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" && export CFLAGS CXXFLAGS LDFLAGS
echo "CXXFLAGS=$CXXFLAGS"
echo "LDFLAGS=$LDFLAGS"

rm -rf "$work"
"$cmake" -S "$source" -B "$work" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_SYSCONFDIR=/etc \
    -DCMAKE_INSTALL_LOCALSTATEDIR=/var -DCMAKE_INSTALL_RUNSTATEDIR=/run \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON \
    -DFETCHCONTENT_FULLY_DISCONNECTED=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=ON &&
    "$cmake" --build "$work" --parallel &&
    "$ctest" --test-dir "$work" --label-exclude distribution --output-on-failure --parallel 4
