// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// What configure builds with the hardening and the link it tries, and runs (Hardening.cmake).
// It starts as choochoo does: the C library relocating it, static initialisation, an
// allocation, an exception thrown and caught (where exceptions are on). It prints what the
// flags make of the compiler: the C++ library, its version (libc++'s as people name it, 14 for
// 14000), and whether the compiler optimises. Not through <iostream>, whose header alone would
// cost more than the rest.

#include <cstdio>

#if defined(__wasi__)
// What -fstack-protector asks of the C library, which wasi-libc lacks: choochoo brings its own
// (src/stack_protector_wasi.cpp).
extern "C" {
unsigned long __stack_chk_guard = 1;  // NOLINT(*-reserved-identifier,cert-*,*-global-variables)
[[noreturn]] void __stack_chk_fail() { __builtin_trap(); }  // NOLINT(*-reserved-identifier,cert-*)
}
#endif

#if defined(_LIBCPP_VERSION)
#define LIBRARY "libc++"
#define VERSION (_LIBCPP_VERSION >= 100000 ? _LIBCPP_VERSION / 10000 : _LIBCPP_VERSION / 1000)
#elif defined(__GLIBCXX__)
#define LIBRARY "libstdc++"
#define VERSION __GLIBCXX__
#else
#define LIBRARY "unknown"
#define VERSION 0
#endif

#if defined(__OPTIMIZE__)
#define OPTIMISED 1
#else
#define OPTIMISED 0
#endif

struct Train {
    explicit Train(int count) : cars(count) {}
    Train(const Train&) = default;
    virtual ~Train() = default;
    int cars;
};

int main(int argc, char**)
{
    static const Train* const train = new Train(argc);
    int status = train->cars != argc;
#if defined(__cpp_exceptions)
    try {
        throw Train(argc);
    } catch (const Train& caught) {
        status += caught.cars != argc;
    }
#endif
    std::printf("%s %ld %d\n", LIBRARY, static_cast<long>(VERSION), OPTIMISED);
    return status;
}
