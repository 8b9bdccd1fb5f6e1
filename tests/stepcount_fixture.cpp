// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// A program for stepcount's test that ends as its argument says: "exit3" exits with status 3,
// "abort" aborts, "segv" raises SIGSEGV, and "handled" raises SIGUSR1 at a handler of its
// own, then exits 0 if the handler ran and 4 if the signal never arrived (5: it could not be
// sent).

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {
// What a signal handler may set: a global, and of this type.
volatile std::sig_atomic_t handled = 0;  // NOLINT(*-avoid-non-const-global-variables)

void onUsr1(int /*signal*/)
{
    handled = 1;
}
}  // namespace

int main(int argc, char** argv)
{
    const char* how = argc > 1 ? argv[1] : "";  // NOLINT(*-pointer-arithmetic)
    if (std::strcmp(how, "exit3") == 0) {
        return 3;
    }
    if (std::strcmp(how, "abort") == 0) {
        std::abort();
    }
    if (std::strcmp(how, "segv") == 0) {
        static_cast<void>(std::raise(SIGSEGV));
    }
    if (std::strcmp(how, "handled") == 0) {
        if (std::signal(SIGUSR1, onUsr1) == SIG_ERR || std::raise(SIGUSR1) != 0) {
            return 5;
        }
        return handled != 0 ? 0 : 4;
    }
    return 2;
}
