#ifndef PYX_TESTS_READLINE_CASES_H
#define PYX_TESTS_READLINE_CASES_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "connections/Connection.h"
#include "connections/ConnectionUtils.h"

namespace pyxtest {

// One case of readline() against a byte script, for every connection that
// answers line reads: what arrives, and what each call returns.
struct ReadlineCase {
    const char* name;
    std::vector<std::pair<std::string, int>> script;  // bytes, delay [ms]
    std::size_t count;
    int timeout;
    std::vector<std::pair<int, std::string>> lines;  // result, text, per call
};

inline void PrintTo(const ReadlineCase& c, std::ostream* os) {
    *os << c.name;
}

// The delays are exact on a virtual clock; a connection on a real clock
// keeps only their sense (within the timeout, at it, beyond it).
inline std::vector<ReadlineCase> readlineCases() {
    return {
        ReadlineCase{"EmptyLine", {{"\n", 0}}, 81, 100, {{0, ""}}},
        ReadlineCase{"NothingArrives", {}, 81, 100, {{-1, ""}}},
        ReadlineCase{"PartialLineThenSilence", {{"AB", 0}}, 81, 100, {{2, "AB"}, {-1, ""}}},
        ReadlineCase{
            "BytesSlowerThanTheTimeout", {{"A", 0}, {"B\n", 150}}, 81, 100, {{1, "A"}, {1, "B"}}},
        ReadlineCase{"BytesJustInTime", {{"A", 0}, {"B\n", 100}}, 81, 100, {{2, "AB"}}},
        ReadlineCase{
            "FullBufferPushesTheLastByteBack", {{"ABCDEF\n", 0}}, 4, 100, {{3, "ABC"}, {3, "DEF"}}},
        ReadlineCase{"CrLfIsALineAndAnEmptyLine",
                     {{"AB\r\nC\n", 0}},
                     81,
                     100,
                     {{2, "AB"}, {0, ""}, {1, "C"}}},
        ReadlineCase{"EightyCharactersFitAnEightyOneByteBuffer",
                     {{std::string(80, 'x') + "\n", 0}},
                     81,
                     100,
                     {{80, std::string(80, 'x')}, {-1, ""}}},
        ReadlineCase{"CountOneStoresNothing", {{"A\n", 0}}, 1, 100, {{0, ""}, {0, ""}}},
    };
}

// Makes the case's readline() calls on con and checks each result and, where
// a line came, its text.
inline void expectLines(vlo::Connection* con, const ReadlineCase& c) {
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        std::vector<char> buffer(c.count, '#');
        const int n = vlo::readline(con, buffer.data(), c.count, c.timeout);
        EXPECT_EQ(n, c.lines[i].first) << "call " << i;
        if (n >= 0) {
            EXPECT_EQ(std::string(buffer.data()), c.lines[i].second) << "call " << i;
        }
    }
}

// The case's name as the name of its instance in a parameterised suite.
inline std::string readlineCaseName(const ::testing::TestParamInfo<ReadlineCase>& info) {
    return info.param.name;
}

}  // namespace pyxtest

#endif
