// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
//
// choochooTrain on its own: the text it writes, and a flush at every line end.

#include "golden.h"

#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

void choochooTrain(int count);

namespace {

// Keeps what is written and the offsets at which the stream was flushed.
// A trace that runs away (a count that never reaches the bottom) throws
// instead of filling the memory. Built without exceptions (WebAssembly's
// C++ runtime has none), the recorder stops taking text there and marks
// that the trace ran away: the stream goes bad and the test fails on it,
// and a recursion that never ends traps the program once its stack is
// used up.
class FlushRecorder : public std::streambuf {
public:
    std::string text;
    std::vector<std::size_t> flushes;
    bool ranAway = false;

protected:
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
        if (ranAway) {
            return 0;
        }
        text.append(s, static_cast<std::size_t>(n));
        if (text.size() > limit) {
            ranAway = true;
#ifdef __cpp_exceptions
            throw std::length_error("the trace runs past " + std::to_string(limit) + " bytes");
#else
            return 0;
#endif
        }
        return n;
    }
    int sync() override
    {
        flushes.push_back(text.size());
        return 0;
    }

private:
    static constexpr std::size_t limit = 1 << 16;
};

// Points std::cout at a recorder for the length of one test, and lets an
// exception from the recorder through rather than just marking the stream bad.
// Without exceptions a bad stream stays only marked so: asking for an
// exception there would abort.
class CoutRedirect {
public:
    explicit CoutRedirect(std::streambuf* buffer) : saved_(std::cout.rdbuf(buffer))
    {
#ifdef __cpp_exceptions
        std::cout.exceptions(std::ios::badbit);
#endif
    }
    ~CoutRedirect()
    {
        std::cout.rdbuf(saved_);
        std::cout.clear();
#ifdef __cpp_exceptions
        std::cout.exceptions(std::ios::goodbit);
#endif
    }
    CoutRedirect(const CoutRedirect&) = delete;
    CoutRedirect& operator=(const CoutRedirect&) = delete;
    CoutRedirect(CoutRedirect&&) = delete;
    CoutRedirect& operator=(CoutRedirect&&) = delete;

private:
    std::streambuf* saved_;
};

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

// The trace of choochooTrain(count), from the golden trace of a run, whose count is 10: the
// trace of n, from 0 to 10, is its last 2n + 2 lines; a negative count's is the trace of 0
// with that count in its first line, in the place of the 0 that ends it.
std::string traceOf(int count)
{
    const std::string golden = goldenTrace;
    const std::vector<std::size_t> ends = lineEnds(golden);
    const std::size_t lines = 2 * static_cast<std::size_t>(count < 0 ? 0 : count) + 2;
    std::string trace = golden.substr(lines < ends.size() ? ends[ends.size() - lines - 1] : 0);
    if (count < 0) {
        trace.replace(trace.find('\n') - 1, 1, std::to_string(count));
    }
    return trace;
}

struct TraceCase {
    const char* name;
    int count;
};

void PrintTo(const TraceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChoochooTrain : public testing::TestWithParam<TraceCase> {};

TEST_P(ChoochooTrain, WritesTheTraceFlushingEveryLine)
{
    FlushRecorder recorder;
    {
        CoutRedirect redirect(&recorder);
#ifdef __cpp_exceptions
        ASSERT_NO_THROW(choochooTrain(GetParam().count));
#else
        choochooTrain(GetParam().count);
#endif
    }
    ASSERT_FALSE(recorder.ranAway) << "the trace ran past the recorder's limit";
    const std::string trace = traceOf(GetParam().count);
    EXPECT_EQ(recorder.text, trace);
    EXPECT_EQ(recorder.flushes, lineEnds(trace));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ChoochooTrain,
    testing::Values(TraceCase{"Zero", 0}, TraceCase{"One", 1}, TraceCase{"Three", 3},
                    TraceCase{"TheWholeRun", 10}, TraceCase{"MinusOneStopsAtOnce", -1},
                    TraceCase{"SmallestIntStopsAtOnce", INT_MIN}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
