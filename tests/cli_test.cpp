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
#include <tuple>
#include <utility>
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
using Args = std::vector<std::string>;

// What runChoochoo takes, in the place of a descriptor, for a standard output closed, or one
// captured.
constexpr int closedStdout = -1;
constexpr int capturedStdout = -2;

// The text as this system's programs write it: standard output and standard error are in text
// mode on Windows, where every "\n" is written "\r\n".
std::string withLineEnds(std::string text)
{
#ifdef _WIN32
    for (std::size_t i = 0; (i = text.find('\n', i)) != std::string::npos; i += 2) {
        text.insert(i, 1, '\r');
    }
#endif
    return text;
}

std::string contents(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c = 0; (c = std::fgetc(file)) != EOF;) {
        text += static_cast<char>(c);
    }
    return text;
}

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

// A copy that the child inherits of the handle behind a descriptor; null for closedStdout, or
// if it cannot be made.
Handle inheritable(int fd)
{
    HANDLE copy = nullptr;
    if (fd != closedStdout) {
        // NOLINTNEXTLINE(*-reinterpret-cast,performance-no-int-to-ptr): the C runtime's integer
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    }
    return {copy, &CloseHandle};
}

// Runs the program with the given arguments and standard input from NUL; returns its exit
// status. CreateProcessA reads the arguments as text in the ANSI code page, and the program's
// C runtime turns that text back into the same bytes wherever the code page gives a byte a
// character, as code page 1252 (wine's default) does each byte of the table below.
int spawn(const Args& args, int stdoutFd, int stderrFd)
{
    std::string commandLine = commandLineArgument(CHOOCHOO_BINARY);
    for (const std::string& arg : args) {
        commandLine += ' ' + commandLineArgument(arg);
    }
    const File nul{std::fopen("NUL", "rb"), &std::fclose};
    const Handle in = inheritable(nul ? fileno(nul.get()) : closedStdout);
    const Handle out = inheritable(stdoutFd);
    const Handle err = inheritable(stderrFd);
    if (!in || !err || (stdoutFd != closedStdout && !out)) {
        ADD_FAILURE() << "cannot hand NUL and the standard handles on: error " << GetLastError();
        return -1;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out ? out.get() : INVALID_HANDLE_VALUE;
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    if (CreateProcessA(CHOOCHOO_BINARY, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process) == 0) {
        ADD_FAILURE() << "cannot start " << CHOOCHOO_BINARY << ": error " << GetLastError();
        return -1;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

#else

File tempFile()
{
    return {std::tmpfile(), &std::fclose};
}

// Runs the program (under its emulator, if built for another processor) with the given
// arguments and standard input from /dev/null; returns its exit status.
int spawn(const Args& args, int stdoutFd, int stderrFd)
{
    std::vector<std::string> words{CHOOCHOO_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        dup2(stderrFd, STDERR_FILENO);
        if (stdoutFd == closedStdout) {
            close(STDOUT_FILENO);
        } else {
            dup2(stdoutFd, STDOUT_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(errno);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif

// Runs the program with the given arguments, standard output on the descriptor given (by
// default, captured), and standard error captured: in temporary files, so that a runaway
// program cannot block on a full pipe.
Outcome runChoochoo(const Args& args, int stdoutFd = capturedStdout)
{
    const File out = tempFile();
    const File err = tempFile();
    if (!out || !err) {
        ADD_FAILURE() << "cannot create a temporary file: " << std::strerror(errno);
        return {};
    }
    Outcome run;
    run.status =
        spawn(args, stdoutFd == capturedStdout ? fileno(out.get()) : stdoutFd, fileno(err.get()));
    run.out = contents(out.get());
    run.err = contents(err.get());
    return run;
}

// Any arguments, none among them, change nothing: the golden trace, status 0, and nothing on
// standard error.
class FullRun : public testing::TestWithParam<std::pair<const char*, Args>> {};

TEST_P(FullRun, WritesTheGoldenTraceAndExitsZero)
{
    const Outcome run = runChoochoo(GetParam().second);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, withLineEnds(goldenTrace));
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, FullRun,
                         testing::Values(std::pair("None", Args{}),
                                         std::pair("HelpAndVersion",
                                                   Args{"--help", "-h", "--version"}),
                                         std::pair("CountLike", Args{"3", "-1", "--", "0"}),
                                         std::pair("EmptyString", Args{""}),
                                         std::pair("NotUtf8", Args{"\xff\xfe", "caf\xe9", "\x80"}),
                                         std::pair("Thousands", Args(5000, "choo"))),
                         [](const auto& row) { return std::string(row.param.first); });

// Standard output as a SOCK_SEQPACKET socket keeps every write(2) as one message, so the
// reader sees exactly where the writes fall: one per line, each line whole. The test keeps its
// own end of the program's socket open while reading, so that a message of no bytes is told
// apart from the end.
TEST(FullRunWrites, EachLineWithOneWholeWrite)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SOCK_SEQPACKET socket pair to keep each write apart";
#else
    std::array<int, 2> sockets{};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets.data()) != 0) {
        GTEST_SKIP() << "no SOCK_SEQPACKET socket pair here: " << std::strerror(errno);
    }
    const Outcome run = runChoochoo({}, sockets[1]);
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
    std::istringstream trace(goldenTrace);
    for (std::string line; std::getline(trace, line);) {
        lines.push_back(line + '\n');
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(writes, lines);
#endif
}

// Standard output opened on a device (under wine, /dev/full is the Linux device, reached
// through the drive that maps "/"; Windows itself has none, and skips the case), or closed; and
// the errno that the report names.
class WriteFailure : public testing::TestWithParam<std::tuple<const char*, const char*, int>> {};

TEST_P(WriteFailure, ReportsOneLineAndExitsOne)
{
    const auto& [name, device, error] = GetParam();
#ifdef CHOOCHOO_CLOSED_STDOUT_SKIP
    if (device == nullptr) {
        GTEST_SKIP() << CHOOCHOO_CLOSED_STDOUT_SKIP;
    }
#endif
    const int fd = device == nullptr ? closedStdout : open(device, O_WRONLY);
    if (device != nullptr && fd < 0) {
        GTEST_SKIP() << "cannot open " << device << ": " << std::strerror(errno);
    }
    const Outcome run = runChoochoo({}, fd);
    if (fd != closedStdout) {
        close(fd);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              withLineEnds(std::string("choochoo: write error: ") + std::strerror(error) + '\n'));
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteFailure,
                         testing::Values(std::tuple("DevFull", "/dev/full", ENOSPC),
                                         std::tuple("Closed", nullptr, EBADF)),
                         [](const auto& row) { return std::string(std::get<0>(row.param)); });

}  // namespace
