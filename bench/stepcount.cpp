// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// stepcount: counts the user-space instructions a program runs, from its first to its exit,
// by single-stepping it with ptrace(2) on the real CPU. Nothing is loaded into the program
// and it gets an empty environment, so what is counted is the program alone.
// Usage: stepcount PROGRAM [ARG...]; the count goes to standard error, as "instructions N",
// and stepcount exits with the program's status. A signal sent to the program is handed on
// to it; a program that a signal ends is reported as "stepcount: PROGRAM: killed by signal N
// (SIGNAME)", and stepcount exits with 128 + N, as a shell does.

#include <cerrno>
#include <csignal>
#include <cstdint>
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
    // instruction, until it exits. A stop for any signal but the step's own SIGTRAP is that
    // signal on its way to the program: it is handed on, as it would have arrived untraced,
    // so that a program that aborts or crashes ends as it would have.
    int status = 0;
    long long steps = 0;
    waitpid(child, &status, 0);
    while (WIFSTOPPED(status)) {
        const int pending = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        // The signal goes as ptrace's data argument, a pointer.
        void* data = reinterpret_cast<void*>(static_cast<std::intptr_t>(pending));  // NOLINT
        if (ptrace(PTRACE_SINGLESTEP, child, nullptr, data) != 0) {  // NOLINT(*-vararg)
            std::cerr << "stepcount: ptrace: " << std::strerror(errno) << '\n';
            return 1;
        }
        waitpid(child, &status, 0);
        // Every stop ends a step, but one for a signal on its way to the program.
        if (!WIFSTOPPED(status) || WSTOPSIG(status) == SIGTRAP) {
            ++steps;
        }
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = sigabbrev_np(signal);
        std::cerr << "stepcount: " << command.front() << ": killed by signal " << signal << " (SIG"
                  << (name != nullptr ? name : "?") << ")\n";
        return 128 + signal;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        std::cerr << "stepcount: " << command.front() << " did not run to its exit\n";
        return 1;
    }
    // The last step is the one that ended the process, not an instruction.
    std::cerr << "instructions " << steps - 1 << '\n';
    return WEXITSTATUS(status);
}
