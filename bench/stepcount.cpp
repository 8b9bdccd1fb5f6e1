// SPDX-License-Identifier: MIT
//
// stepcount: counts the user-space instructions a program runs, from its first to its exit,
// by single-stepping it with ptrace(2) on the real CPU. Nothing is loaded into the program
// and it gets an empty environment, so what is counted is the program alone.
// Usage: stepcount PROGRAM [ARG...]; the count goes to standard error, as "instructions N".

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: stepcount PROGRAM [ARG...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        char* environment[] = {nullptr};
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(argv[1], argv + 1, environment);
        std::fprintf(stderr, "stepcount: %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    if (child < 0) {
        std::fprintf(stderr, "stepcount: fork: %s\n", std::strerror(errno));
        return 1;
    }

    // The child stops at the start of its new program; from there every step is one
    // instruction, until it exits.
    int status = 0;
    long long steps = 0;
    waitpid(child, &status, 0);
    while (WIFSTOPPED(status)) {
        if (ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "stepcount: ptrace: %s\n", std::strerror(errno));
            return 1;
        }
        waitpid(child, &status, 0);
        ++steps;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        std::fprintf(stderr, "stepcount: %s did not run to its exit\n", argv[1]);
        return 1;
    }
    // The last step is the one that ended the process, not an instruction.
    std::fprintf(stderr, "instructions %lld\n", steps - 1);
    return WEXITSTATUS(status);
}
