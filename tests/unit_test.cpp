// SPDX-FileCopyrightText: 2026 the choochoo authors
// SPDX-License-Identifier: MIT
// choochooTrain alone: the text it writes, and a flush at every line end.

#include "golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

void choochooTrain(int count);

namespace {

// Keeps what is written and the offsets of the flushes. A runaway trace stops at the limit: the
// recorder throws, or, without exceptions (WebAssembly's C++ runtime has none), refuses the
// text and the stream goes bad; an endless recursion then traps at its stack's end.
class Recorder : public std::streambuf {
public:
    std::string text;
    std::vector<std::size_t> flushes;

protected:
    int_type overflow(int_type ch) override
    {
        if (text.size() == limit) {
#ifdef __cpp_exceptions
            throw std::length_error("the trace runs past " + std::to_string(limit) + " bytes");
#else
            return traits_type::eof();
#endif
        }
        text += traits_type::to_char_type(ch);
        return ch;
    }
    int sync() override
    {
        flushes.push_back(text.size());
        return 0;
    }

private:
    static constexpr std::size_t limit = 1 << 16;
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

// choochooTrain(count)'s trace, from the golden one (count 10): for n from 0 to 10, its last
// 2n + 2 lines; for a negative count, that of 0, the count in place of its first line's 0.
std::string traceOf(int count)
{
    const std::string golden = goldenTrace;
    const std::vector<std::size_t> ends = lineEnds(golden);
    const std::size_t lines = 2 * static_cast<std::size_t>(std::max(count, 0)) + 2;
    std::string trace = golden.substr(lines < ends.size() ? ends[ends.size() - lines - 1] : 0);
    if (count < 0) {
        trace.replace(trace.find('\n') - 1, 1, std::to_string(count));
    }
    return trace;
}

class ChoochooTrain : public testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(ChoochooTrain, WritesTheTraceFlushingEveryLine)
{
    const int count = GetParam().second;
    Recorder recorder;
    std::streambuf* const saved = std::cout.rdbuf(&recorder);
    // The stream throws the recorder's exception on instead of only going bad.
#ifdef __cpp_exceptions
    std::cout.exceptions(std::ios::badbit);
    EXPECT_NO_THROW(choochooTrain(count));
    std::cout.exceptions(std::ios::goodbit);
#else
    choochooTrain(count);
#endif
    const bool good = std::cout.good();
    std::cout.rdbuf(saved);  // and clears the stream's state
    ASSERT_TRUE(good) << "the trace ran past the recorder's limit";
    const std::string trace = traceOf(count);
    EXPECT_EQ(recorder.text, trace);
    EXPECT_EQ(recorder.flushes, lineEnds(trace));
}

INSTANTIATE_TEST_SUITE_P(Counts, ChoochooTrain,
                         testing::Values(std::pair("Zero", 0), std::pair("One", 1),
                                         std::pair("Three", 3), std::pair("TheWholeRun", 10),
                                         std::pair("MinusOneStopsAtOnce", -1),
                                         std::pair("SmallestIntStopsAtOnce", INT_MIN)),
                         [](const auto& row) { return std::string(row.param.first); });

}  // namespace
