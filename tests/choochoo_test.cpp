/*
 * Tests the countdown in two ways: as a built program in a child process, and as a direct call to
 * choochooTrain with std::cout pointed at a recorder in memory. The process tests go through
 * runChoochoo, which redirects the standard descriptors, waits for the program to end and returns
 * its status with both outputs. Full runs are compared with the golden file, failed writes with a
 * fixed error line. The direct tests compare the text and also the offsets of the flushes. The
 * build has to define CHOOCHOO_BINARY and CHOOCHOO_GOLDEN.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared by hand, so the parameter type has to match the definition, or the test does not link.
void choochooTrain(int count);

namespace {

// ---------------------------------------------------------------------------
// Running the built program

enum class Stdout { Captured, DevFull, Closed };

struct Outcome {
    // Stays -1 when the run fails before the wait, so a failed set-up cannot pass for a real exit
    // status.
    int status = -1;  // exit status; 128 + the signal number if killed
    std::string out;
    std::string err;
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File tempFile()
{
    // If tmpfile() fails, the pointer is empty and its deleter does not run; the caller has to
    // test for that.
    return {std::tmpfile(), &std::fclose};
}

std::string contents(std::FILE* file)
{
    // The child writes through a duplicate of this descriptor, which shares its file offset, so
    // the offset is at the end of the output until it is rewound.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

// Runs the program with the given arguments, standard input from /dev/null,
// and standard output where asked; both outputs go to temporary files so a
// runaway program cannot block on a full pipe.
Outcome runChoochoo(const std::vector<std::string>& args, Stdout where = Stdout::Captured)
{
    std::vector<char*> argv;
    std::string program = CHOOCHOO_BINARY;
    argv.push_back(program.data());
    // execv takes pointers to non-const characters, hence the copies. They must not be resized
    // once argv points into them.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    File out = tempFile();
    File err = tempFile();
    if (!out || !err) {
        ADD_FAILURE() << "cannot create a temporary file";
        return {};
    }

    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(fileno(err.get()), STDERR_FILENO);
        switch (where) {
        case Stdout::Captured: dup2(fileno(out.get()), STDOUT_FILENO); break;
        // The device opens normally and then fails each write with ENOSPC.
        case Stdout::DevFull: dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); break;
        case Stdout::Closed: close(STDOUT_FILENO); break;
        }
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves out the exit handlers and the buffered output
        // that the child inherited from the test process.
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return {};
    }

    int status = 0;
    waitpid(pid, &status, 0);
    Outcome run;
    // For example, a program ended by SIGABRT, signal 6, gives 134.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = contents(out.get());
    run.err = contents(err.get());
    return run;
}

// An unreadable file records a failure and yields an empty string, and the calling test goes on.
std::string golden()
{
    std::ifstream file(CHOOCHOO_GOLDEN, std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << CHOOCHOO_GOLDEN;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Names each row of a table of cases after its name field.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const
    {
        return row.param.name;
    }
};

// ---------------------------------------------------------------------------
// The whole run

TEST(FullRun, WritesTheGoldenTraceAndExitsZero)
{
    const Outcome run = runChoochoo({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, golden());
    EXPECT_EQ(run.err, "");
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
};

// googletest finds this by argument-dependent lookup when it prints a row; without it, the row
// would appear as raw bytes.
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

// An empty string is still an argument: in that row the program gets an argc of 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentsChangeNothing,
    testing::Values(ArgumentsCase{"HelpAndVersion", {"--help", "-h", "--version"}},
                    ArgumentsCase{"CountLike", {"3", "-1", "--", "0"}},
                    ArgumentsCase{"EmptyString", {""}},
                    ArgumentsCase{"NotUtf8", {"\xff\xfe", "caf\xe9", "\x80"}},
                    ArgumentsCase{"Thousands", std::vector<std::string>(5000, "choo")}),
    CaseName());

// ---------------------------------------------------------------------------
// choochooTrain on its own: the text, and a flush at every line end

// Keeps what is written and the offsets at which the stream was flushed.
// A trace that runs away (a count that never reaches the bottom) throws
// instead of filling the memory.
class FlushRecorder : public std::streambuf {
public:
    std::string text;
    // For "choo choo 0\nReturning\n", flushed at each line end, this holds 12 and 22.
    std::vector<std::size_t> flushes;

protected:
    // No put area is ever set, so single characters arrive here and are passed to xsputn, which
    // keeps the limit check in one place.
    int_type overflow(int_type ch) override
    {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            const char c = traits_type::to_char_type(ch);
            xsputn(&c, 1);
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        text.append(s, static_cast<std::size_t>(n));
        if (text.size() > limit) {
            throw std::length_error("the trace runs past " + std::to_string(limit) + " bytes");
        }
        return n;
    }
    int sync() override
    {
        // std::endl writes the newline before it flushes, so the offset recorded lies just past
        // that newline.
        flushes.push_back(text.size());
        return 0;
    }

private:
    static constexpr std::size_t limit = 1 << 16;
};

// Points std::cout at a recorder for the length of one test, and lets an
// exception from the recorder through rather than just marking the stream bad.
class CoutRedirect {
public:
    explicit CoutRedirect(std::streambuf* buffer) : saved_(std::cout.rdbuf(buffer))
    {
        // The stream's output functions catch what the buffer throws and set badbit; they rethrow
        // it only if badbit is in this mask.
        std::cout.exceptions(std::ios::badbit);
    }
    ~CoutRedirect()
    {
        // The old buffer has to be back before the recorder is destroyed, or std::cout would keep
        // a dangling pointer.
        std::cout.rdbuf(saved_);
        std::cout.clear();
        std::cout.exceptions(std::ios::goodbit);
    }
    CoutRedirect(const CoutRedirect&) = delete;
    CoutRedirect& operator=(const CoutRedirect&) = delete;

private:
    std::streambuf* saved_;
};

// Gives the offset just past each newline, the same measure as FlushRecorder::flushes: "a\nb\n"
// gives 2 and 4.
std::vector<std::size_t> lineEnds(const std::string& text)
{
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ends.push_back(i + 1);
        }
    }
    return ends;
}

struct TraceCase {
    const char* name;
    int count;
    std::string trace;
};

void PrintTo(const TraceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChoochooTrain : public testing::TestWithParam<TraceCase> {};

TEST_P(ChoochooTrain, WritesTheTraceFlushingEveryLine)
{
    // Declared outside the inner block so that it outlives the redirect and can be read once
    // std::cout is restored.
    FlushRecorder recorder;
    {
        CoutRedirect redirect(&recorder);
        ASSERT_NO_THROW(choochooTrain(GetParam().count));
    }
    EXPECT_EQ(recorder.text, GetParam().trace);
    // Comparing whole lists catches an extra flush as well as a missing one.
    EXPECT_EQ(recorder.flushes, lineEnds(GetParam().trace));
}

// The INT_MIN row would overflow if 1 were subtracted before the count is tested.
INSTANTIATE_TEST_SUITE_P(
    Counts, ChoochooTrain,
    testing::Values(TraceCase{"Zero", 0, "choo choo 0\nReturning\n"},
                    TraceCase{"One", 1, "choo choo 1\nCalling 0\nchoo choo 0\nReturning\n"},
                    TraceCase{"Three", 3,
                              "choo choo 3\nCalling 2\nchoo choo 2\nCalling 1\n"
                              "choo choo 1\nCalling 0\nchoo choo 0\nReturning\n"},
                    TraceCase{"MinusOneStopsAtOnce", -1, "choo choo -1\nReturning\n"},
                    TraceCase{"SmallestIntStopsAtOnce", INT_MIN,
                              "choo choo -2147483648\nReturning\n"}),
    CaseName());

// ---------------------------------------------------------------------------
// A standard output that cannot be written

struct WriteFailureCase {
    const char* name;
    Stdout where;
    const char* err;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailure, ReportsOneLineAndExitsOne)
{
    const Outcome run = runChoochoo({}, GetParam().where);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, GetParam().err);
}

// The reason in each line is strerror()'s text for ENOSPC or EBADF, so these rows depend on the C
// library's wording.
INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteFailure,
    testing::Values(WriteFailureCase{"DevFull", Stdout::DevFull,
                                     "choochoo: write error: No space left on device\n"},
                    WriteFailureCase{"Closed", Stdout::Closed,
                                     "choochoo: write error: Bad file descriptor\n"}),
    CaseName());

}  // namespace
