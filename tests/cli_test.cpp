// SPDX-License-Identifier: MIT
//
// The built program, run as a user runs it: its output, its exit status, and what it does
// when standard output cannot be written.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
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

File tempFile()
{
    return {std::tmpfile(), &std::fclose};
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

// Runs the program with the given arguments, standard input from /dev/null, standard output
// on the descriptor given (or closed), and standard error to a temporary file, so that a
// runaway program cannot block on a full pipe.
Outcome runChoochooWithStdout(const std::vector<std::string>& args, int stdoutFd)
{
    std::vector<std::string> copies = args;
    std::string program = CHOOCHOO_BINARY;
    std::vector<char*> argv{program.data()};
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

std::string golden()
{
    std::ifstream file(CHOOCHOO_GOLDEN, std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << CHOOCHOO_GOLDEN;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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
// reader sees exactly where the writes fall: one per line, each line whole.
TEST(FullRun, WritesEachLineWithOneWholeWrite)
{
    std::array<int, 2> sockets{};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets.data()) != 0) {
        GTEST_SKIP() << "no SOCK_SEQPACKET socket pair here: " << std::strerror(errno);
    }
    const Outcome run = runChoochooWithStdout({}, sockets[1]);
    close(sockets[1]);

    std::vector<std::string> writes;
    std::array<char, 4096> message{};
    ssize_t n = 0;
    while ((n = recv(sockets[0], message.data(), message.size(), MSG_DONTWAIT)) > 0) {
        writes.emplace_back(message.data(), static_cast<std::size_t>(n));
    }
    close(sockets[0]);

    std::vector<std::string> lines;
    std::istringstream trace(golden());
    for (std::string line; std::getline(trace, line);) {
        lines.push_back(line + '\n');
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(writes, lines);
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

TEST_P(WriteFailure, ReportsOneLineAndExitsOne)
{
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
    EXPECT_EQ(run.err,
              std::string("choochoo: write error: ") + std::strerror(GetParam().error) + '\n');
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteFailure,
                         testing::Values(WriteFailureCase{"DevFull", "/dev/full", ENOSPC},
                                         WriteFailureCase{"Closed", nullptr, EBADF}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
