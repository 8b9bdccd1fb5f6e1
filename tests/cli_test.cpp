// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// The built program, run as a user runs it: its output, its exit status, its write errors.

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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status = -1;  // exit status; 128 + the signal number if killed
    std::string out;
    std::string err;
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
using Args = std::vector<std::string>;

// runChoochoo's standard output, in the place of a descriptor.
constexpr int closedStdout = -1;
constexpr int capturedStdout = -2;

// On Windows, standard output and error are in text mode, writing "\n" as "\r\n".
std::string withLineEnds(std::string text)
{
#ifdef CHOOCHOO_CRLF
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

// Runs the program (under its emulator or runner, if any), standard input /dev/null.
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

// Captured in temporary files: on a full pipe, a runaway program would block.
Outcome runChoochoo(const Args& args, int stdoutFd = capturedStdout)
{
    const File out{std::tmpfile(), &std::fclose};
    const File err{std::tmpfile(), &std::fclose};
    if (!out || !err) {
        ADD_FAILURE() << "cannot create a temporary file: " << std::strerror(errno);
        return {};
    }
    const int fd = stdoutFd == capturedStdout ? fileno(out.get()) : stdoutFd;
    // In a braced list, the run comes before what is read of it.
    return {spawn(args, fd, fileno(err.get())), contents(out.get()), contents(err.get())};
}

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

// A SOCK_SEQPACKET socket keeps each write(2) as one message: one per line, each line whole. The
// program's end stays open while this reads, so that a message of no bytes is told from the end.
TEST(FullRunWrites, EachLineWithOneWholeWrite)
{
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
#ifdef CHOOCHOO_WASI
    // wasi-libc hands fd_write its buffer and the new bytes, the second empty on a flush; libuv,
    // writing for Node.js, then writes the empty one, which no pipe, file or terminal would get.
    writes.erase(std::remove(writes.begin(), writes.end(), std::string()), writes.end());
#endif

    std::vector<std::string> lines;
    std::istringstream trace(goldenTrace);
    for (std::string line; std::getline(trace, line);) {
        lines.push_back(withLineEnds(line + '\n'));
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(writes, lines);
}

// Standard output on a device, or closed, and the errno the report names.
class WriteFailure : public testing::TestWithParam<std::tuple<const char*, const char*, int>> {};

TEST_P(WriteFailure, ReportsOneLineAndExitsOne)
{
    const auto& [name, device, error] = GetParam();
#ifdef CHOOCHOO_WASI
    if (device == nullptr) {
        GTEST_SKIP() << "Node.js opens /dev/null on a closed standard output before it starts "
                        "the module, which then never sees it closed";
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
