// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// The built program, run as a user runs it: its output, its exit status, and what it does
// when standard output cannot be written.

#include "golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct Outcome {
    int status = -1;  // exit status; 128 + the signal number if killed (on Windows the NTSTATUS)
    std::string out;
    std::string err;
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

#ifdef _WIN32
// Standard output and standard error are in text mode on Windows: every "\n" is written "\r\n".
constexpr const char* lineEnd = "\r\n";
#else
constexpr const char* lineEnd = "\n";
#endif

// The text with each "\n" written as this system's programs write it.
std::string withLineEnds(const std::string& text)
{
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += lineEnd;
        } else {
            converted += c;
        }
    }
    return converted;
}

std::string contents(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        text.append(buffer.data(), n);
    }
    return text;
}

constexpr int closedStdout = -1;

#ifdef _WIN32

// msvcrt's std::tmpfile() creates its file in the root of the current drive, where an ordinary
// user may not write; this one is in the user's temporary folder, and "D" deletes it on close.
File tempFile()
{
    std::array<char, MAX_PATH + 1> folder{};
    std::array<char, MAX_PATH + 1> path{};
    if (GetTempPathA(static_cast<DWORD>(folder.size()), folder.data()) == 0 ||
        GetTempFileNameA(folder.data(), "cli", 0, path.data()) == 0) {
        return {nullptr, &std::fclose};
    }
    return {std::fopen(path.data(), "w+bD"), &std::fclose};
}

// Windows hands a program one command line, which its C runtime splits into arguments. An
// argument that is empty or holds a blank or a quote goes in quotes; a backslash is doubled only
// before a quote. The others go as they are, which keeps 5000 short ones within the 32767
// characters that a command line may hold.
std::string commandLineArgument(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

using Handle = std::unique_ptr<void, decltype(&CloseHandle)>;

// A copy of the handle that the child inherits; null if there is none.
Handle inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (handle != INVALID_HANDLE_VALUE) {
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    }
    return {copy, &CloseHandle};
}

// The C runtime gives the handle behind a descriptor as an integer.
HANDLE osHandle(int fd)
{
    return reinterpret_cast<HANDLE>(  // NOLINT(*-reinterpret-cast,performance-no-int-to-ptr)
        _get_osfhandle(fd));
}

// Runs the program with the given arguments, standard input from NUL, standard output on the
// descriptor given (or none), and standard error to a temporary file. CreateProcessA reads the
// arguments as text in the ANSI code page, and the program's C runtime turns that text back into
// the same bytes wherever the code page gives a byte a character, as code page 1252 (wine's
// default) does each byte of the table below.
Outcome runChoochooWithStdout(const std::vector<std::string>& args, int stdoutFd)
{
    std::string commandLine = commandLineArgument(CHOOCHOO_BINARY);
    for (const std::string& arg : args) {
        commandLine += ' ' + commandLineArgument(arg);
    }

    File err = tempFile();
    File nul{std::fopen("NUL", "rb"), &std::fclose};
    if (!err || !nul) {
        ADD_FAILURE() << "cannot create a temporary file or open NUL: " << std::strerror(errno);
        return {};
    }
    const Handle in = inheritable(osHandle(fileno(nul.get())));
    const Handle errors = inheritable(osHandle(fileno(err.get())));
    const Handle out =
        inheritable(stdoutFd == closedStdout ? INVALID_HANDLE_VALUE : osHandle(stdoutFd));
    if (!in || !errors || (stdoutFd != closedStdout && !out)) {
        ADD_FAILURE() << "cannot hand the standard handles on: error " << GetLastError();
        return {};
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out ? out.get() : INVALID_HANDLE_VALUE;
    startup.hStdError = errors.get();
    PROCESS_INFORMATION process{};
    if (CreateProcessA(CHOOCHOO_BINARY, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process) == 0) {
        ADD_FAILURE() << "cannot start " << CHOOCHOO_BINARY << ": error " << GetLastError();
        return {};
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);

    Outcome run;
    run.status = static_cast<int>(code);
    run.err = contents(err.get());
    return run;
}

#else

File tempFile()
{
    return {std::tmpfile(), &std::fclose};
}

// Runs the program with the given arguments, standard input from /dev/null, standard output
// on the descriptor given (or closed), and standard error to a temporary file, so that a
// runaway program cannot block on a full pipe. A program built for another processor runs
// under its emulator.
Outcome runChoochooWithStdout(const std::vector<std::string>& args, int stdoutFd)
{
    std::vector<std::string> copies{CHOOCHOO_COMMAND};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    File err = tempFile();
    if (!err) {
        ADD_FAILURE() << "cannot create a temporary file";
        return {};
    }

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        dup2(fileno(err.get()), STDERR_FILENO);
        if (stdoutFd == closedStdout) {
            close(STDOUT_FILENO);
        } else {
            dup2(stdoutFd, STDOUT_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return {};
    }

    int status = 0;
    waitpid(pid, &status, 0);
    Outcome run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = contents(err.get());
    return run;
}

#endif

Outcome runChoochoo(const std::vector<std::string>& args)
{
    File out = tempFile();
    if (!out) {
        ADD_FAILURE() << "cannot create a temporary file";
        return {};
    }
    Outcome run = runChoochooWithStdout(args, fileno(out.get()));
    run.out = contents(out.get());
    return run;
}

// The golden trace as this system's programs write it.
std::string golden()
{
    return withLineEnds(goldenTrace);
}

// ---------------------------------------------------------------------------
// The whole run

TEST(FullRun, WritesTheGoldenTraceAndExitsZero)
{
    const Outcome run = runChoochoo({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, golden());
    EXPECT_EQ(run.err, "");
}

// Standard output as a SOCK_SEQPACKET socket keeps every write(2) as one message, so the
// reader sees exactly where the writes fall: one per line, each line whole. The test keeps its
// own end of the program's socket open while reading, so that a message of no bytes is told
// apart from the end.
TEST(FullRun, WritesEachLineWithOneWholeWrite)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SOCK_SEQPACKET socket pair to keep each write apart";
#else
    std::array<int, 2> sockets{};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets.data()) != 0) {
        GTEST_SKIP() << "no SOCK_SEQPACKET socket pair here: " << std::strerror(errno);
    }
    const Outcome run = runChoochooWithStdout({}, sockets[1]);

    std::vector<std::string> writes;
    std::array<char, 4096> message{};
    ssize_t n = 0;
    while ((n = recv(sockets[0], message.data(), message.size(), MSG_DONTWAIT)) >= 0) {
        writes.emplace_back(message.data(), static_cast<std::size_t>(n));
    }
    close(sockets[1]);
    close(sockets[0]);
#ifdef CHOOCHOO_RUNNER_EMPTY_WRITES
    // Writes of no bytes, which a pipe, a file or a terminal never sees, made by the runner.
    SCOPED_TRACE(CHOOCHOO_RUNNER_EMPTY_WRITES);
    writes.erase(std::remove(writes.begin(), writes.end(), std::string()), writes.end());
#endif

    std::vector<std::string> lines;
    std::istringstream trace(golden());
    for (std::string line; std::getline(trace, line);) {
        lines.push_back(line + '\n');
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(writes, lines);
#endif
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArgumentsChangeNothing : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsChangeNothing, GoldenTraceAndStatusZero)
{
    const Outcome run = runChoochoo(GetParam().args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, golden());
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentsChangeNothing,
    testing::Values(ArgumentsCase{"HelpAndVersion", {"--help", "-h", "--version"}},
                    ArgumentsCase{"CountLike", {"3", "-1", "--", "0"}},
                    ArgumentsCase{"EmptyString", {""}},
                    ArgumentsCase{"NotUtf8", {"\xff\xfe", "caf\xe9", "\x80"}},
                    ArgumentsCase{"Thousands", std::vector<std::string>(5000, "choo")}),
    [](const auto& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// A standard output that cannot be written

struct WriteFailureCase {
    const char* name;
    const char* device;  // opened for writing as standard output; nullptr: closed
    int error;           // the errno that the report names
};

void PrintTo(const WriteFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

// Under wine, /dev/full is the Linux device, reached through the drive that maps "/"; Windows
// itself has no such device, and there the case is skipped as it cannot be opened.
TEST_P(WriteFailure, ReportsOneLineAndExitsOne)
{
#ifdef CHOOCHOO_CLOSED_STDOUT_SKIP
    if (GetParam().device == nullptr) {
        GTEST_SKIP() << CHOOCHOO_CLOSED_STDOUT_SKIP;
    }
#endif
    int fd = closedStdout;
    if (GetParam().device != nullptr) {
        fd = open(GetParam().device, O_WRONLY);
        if (fd < 0) {
            GTEST_SKIP() << "cannot open " << GetParam().device << ": " << std::strerror(errno);
        }
    }
    const Outcome run = runChoochooWithStdout({}, fd);
    if (fd != closedStdout) {
        close(fd);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, withLineEnds(std::string("choochoo: write error: ") +
                                    std::strerror(GetParam().error) + '\n'));
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteFailure,
                         testing::Values(WriteFailureCase{"DevFull", "/dev/full", ENOSPC},
                                         WriteFailureCase{"Closed", nullptr, EBADF}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
