// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// choochoo: narrate a countdown from 10 to 0 as a chain of recursive calls.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

// Each call announces itself, then either the call it is about to make or,
// at the bottom of the chain, that it returns.
void choochooTrain(int count)
{
    std::cout << "choo choo " << count << std::endl;
    // Stopping at zero or below keeps a negative count from recursing forever.
    if (count > 0) {
        std::cout << "Calling " << count - 1 << std::endl;
        choochooTrain(count - 1);
    } else {
        std::cout << "Returning" << std::endl;
    }
}

int main()
{
    errno = 0;
    choochooTrain(10);

    // Once a write fails the stream stays failed and writes nothing more,
    // so errno still holds the reason, if the system gave one.
    if (!std::cout) {
        std::string message = "choochoo: write error";
        if (errno != 0) {
            message += ": ";
            message += std::strerror(errno);
        }
        std::cerr << message + '\n';
        return 1;
    }
    return 0;
}
