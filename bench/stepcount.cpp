// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// stepcount: counts the user-space instructions a program runs, from its first to its exit,
// by single-stepping it with ptrace(2) on the real CPU. Nothing is loaded into the program
// and it gets an empty environment, so what is counted is the program alone.
// Usage: stepcount PROGRAM [ARG...]; the count goes to standard error, as "instructions N".

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // The program and its arguments, as execve(2) takes them.
    std::vector<char*> command(argv + 1, argv + argc);  // NOLINT(*-pointer-arithmetic)
    if (command.empty()) {
        std::cerr << "usage: stepcount PROGRAM [ARG...]\n";
        return 2;
    }
    command.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> environment{nullptr};
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);  // NOLINT(*-vararg): glibc declares it so
        execve(command.front(), command.data(), environment.data());
        std::cerr << "stepcount: " << command.front() << ": " << std::strerror(errno) << '\n';
        _exit(127);
    }
    if (child < 0) {
        std::cerr << "stepcount: fork: " << std::strerror(errno) << '\n';
        return 1;
    }

    // The child stops at the start of its new program; from there every step is one
    // instruction, until it exits.
    int status = 0;
    long long steps = 0;
    waitpid(child, &status, 0);
    while (WIFSTOPPED(status)) {
        if (ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr) != 0) {  // NOLINT(*-vararg)
            std::cerr << "stepcount: ptrace: " << std::strerror(errno) << '\n';
            return 1;
        }
        waitpid(child, &status, 0);
        ++steps;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        std::cerr << "stepcount: " << command.front() << " did not run to its exit\n";
        return 1;
    }
    // The last step is the one that ended the process, not an instruction.
    std::cerr << "instructions " << steps - 1 << '\n';
    return WEXITSTATUS(status);
}
