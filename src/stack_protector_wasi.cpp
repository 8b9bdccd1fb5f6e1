// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// What -fstack-protector asks of the C library, which wasi-libc does not have: the guard value
// that a protected function puts between its buffers and the rest of its frame and checks before
// it returns, and what is done when the check fails. Linked into every WASI program of the build.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

extern "C" {

// A fixed value until the constructor below sets a random one, before main(). The names are
// the ones the compiler calls, reserved as they are; the guard is changed once, at start.
// NOLINTNEXTLINE(*-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,*-non-const-global-variables)
std::uintptr_t __stack_chk_guard = 0xff0a0d00U;

// A buffer has overrun its frame: no return through it. abort() traps, which ends the module.
[[noreturn]] void __stack_chk_fail()  // NOLINT(*-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
{
    const char* const message = "*** stack smashing detected ***: terminated\n";
    static_cast<void>(write(STDERR_FILENO, message, std::strlen(message)));
    std::abort();
}
}

namespace {

// Unprotected itself: it changes the guard, which a protected frame of its own would then find
// changed on return. It runs among the first constructors, while no protected frame is live.
__attribute__((constructor(101), no_stack_protector)) void randomGuard()
{
    std::uintptr_t guard = 0;
    if (getentropy(&guard, sizeof(guard)) == 0) {
        __stack_chk_guard = guard;
    }
}

}  // namespace
