// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// Built and run by Hardening.cmake with each hardening and link tried. It starts as choochoo
// does (relocation, static initialisation, an allocation, an exception caught) and prints the C++
// library, its version and whether the compiler optimises, by printf: <iostream> costs more.

#include <cstdio>

#if defined(__wasi__)
#include "../src/stack_protector_wasi.cpp"  // as choochoo is linked: what wasi-libc lacks
#endif

namespace {
#if defined(_LIBCPP_VERSION)
constexpr const char* library = "libc++";
// Its version as people name it: 14 for _LIBCPP_VERSION 14000, 16 for 160000.
constexpr long version = _LIBCPP_VERSION / (_LIBCPP_VERSION < 100000 ? 1000 : 10000);
#elif defined(__GLIBCXX__)
constexpr const char* library = "libstdc++";
constexpr long version = __GLIBCXX__;
#else
constexpr const char* library = "unknown";
constexpr long version = 0;
#endif
#if defined(__OPTIMIZE__)
constexpr int optimised = 1;
#else
constexpr int optimised = 0;
#endif

struct Train {
    int cars;
};
}  // namespace

int main(int argc, char** /*argv*/)
{
    static const Train* const train = new Train{argc};
    int status = train->cars == argc ? 0 : 1;
#if defined(__cpp_exceptions)
    try {
        throw Train{argc};
    } catch (const Train& caught) {
        status += caught.cars == argc ? 0 : 1;
    }
#endif
    std::printf("%s %ld %d\n", library, version, optimised);  // NOLINT(*-pro-type-vararg)
    return status;
}
