/*
 * Tests the ring buffer in two ways. A table of short step sequences pins down the capacity, the
 * order of the bytes and the content at chosen points, such as growing while the content wraps
 * round the end of the storage. A long random run then applies each operation to the ring and to a
 * std::deque, and compares both after every step. Both rest on the same rules: the capacity is a
 * power of two, does not shrink, and is always greater than the number of bytes held.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "connections/RingBuffer.h"

namespace {

// One step of a sequence: "+text" puts text, "-n" gets n bytes (the bytes
// got are appended to the case's output), "<c" pushes c back, "0" clears.
struct RingCase {
    const char* name;
    std::vector<std::string> steps;
    // One slot stays free, so 7 bytes fit a capacity of 8 while 8 bytes need 16; a fresh buffer
    // reports 1.
    std::size_t capacity;  // after the last step
    std::string got;       // everything the "-n" steps returned, in order
    std::string held;      // what a final get of everything returns
};

class RingBufferSequence : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingBufferSequence, EndsWithCapacityAndContent) {
    const RingCase& c = GetParam();
    vlo::RingBuffer ring;
    std::string got;
    for (const std::string& step : c.steps) {
        // For the one-character step "0" this is an empty string; an empty step would make
        // substr() throw.
        const std::string arg = step.substr(1);
        switch (step[0]) {
            case '+':
                ring.put(arg.data(), arg.size());
                break;
            case '-': {
                // The spare element keeps the vector from being empty even for "-0"; get() is told
                // the size without it.
                std::vector<char> out(std::stoul(arg) + 1, '#');
                const std::size_t n = ring.get(out.data(), out.size() - 1);
                got.append(out.data(), n);
                break;
            }
            case '<':
                ring.ungetc(arg[0]);
                break;
            case '0':
                ring.clear();
                break;
            default:
                // FAIL() returns from the test, so the checks below do not run on a half-played
                // sequence.
                FAIL() << "bad step " << step;
        }
    }
    EXPECT_EQ(ring.capacity(), c.capacity);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(ring.size(), c.held.size());
    std::string held(ring.size(), '#');
    // Asks for 10 bytes more than are held: get() must stop at the content, which is all that the
    // string has room for. It also empties the ring, so capacity and size are checked before it.
    EXPECT_EQ(ring.get(held.data(), held.size() + 10), c.held.size());
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(ring.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RingBufferSequence,
    ::testing::Values(
        RingCase{"Fresh", {}, 1, "", ""},
        RingCase{"FiveBytesIntoFreshGiveCapacity8", {"+abcde"}, 8, "", "abcde"},
        RingCase{"SevenBytesFitInto8", {"+abcdefg"}, 8, "", "abcdefg"},
        RingCase{"EightBytesNeed16", {"+abcdefgh"}, 16, "", "abcdefgh"},
        RingCase{"GetMoreThanHeldReturnsHeld", {"+abc", "-10"}, 4, "abc", ""},
        RingCase{"WrapsAtTheEndOfStorage", {"+abcdef", "-5", "+ghi"}, 8, "abcde", "fghi"},
        // f g h at 5..7, i at 0; growing moves i behind the old end.
        RingCase{"GrowsWhileWrapped", {"+abcdef", "-5", "+ghi", "+jklm"}, 16, "abcde", "fghijklm"},
        RingCase{"GrowsWhileWrappedToTheEnd",
                 {"+abcdef", "-4", "+gh", "+ijklm"},
                 16,
                 "abcd",
                 "efghijklm"},
        RingCase{"UngetcIntoFreshBuffer", {"<z"}, 2, "", "z"},
        RingCase{"UngetcComesOutFirst", {"+ab", "<z"}, 4, "", "zab"},
        RingCase{"UngetcOnFullDoublesAndKeepsOrder", {"+abcdefg", "<z"}, 16, "", "zabcdefg"},
        RingCase{"UngetcOnFullWhileWrapped",
                 {"+abcdef", "-5", "+ghijkl", "<z"},
                 16,
                 "abcde",
                 "zfghijkl"},
        RingCase{"UngetcAfterGet", {"+abc", "-2", "<b", "<a"}, 4, "ab", "abc"},
        RingCase{"ClearKeepsCapacity", {"+abcdefghij", "0"}, 16, "", ""},
        RingCase{"ClearThenPutReusesStorage", {"+abcdefghij", "0", "+xyz"}, 16, "", "xyz"}),
    [](const ::testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

// Random sequences against a plain queue: catches index slips that the fixed
// cases above do not reach.
TEST(RingBuffer, MatchesAQueueUnderRandomOperations) {
    // The fixed seed makes a failure repeat at the same step.
    std::mt19937 random(12345);
    vlo::RingBuffer ring;
    std::deque<char> model;
    std::size_t last_capacity = ring.capacity();
    // Successive values make neighbouring bytes differ, so an index slip shows, and they bring up
    // CR and LF for the line reads.
    char next = 0;
    for (int step = 0; step < 20000; ++step) {
        // Of 12 values, 0 to 3 put, 4 to 7 get, 8 pushes back, 10 reads a line and 11 fills in
        // place. 9 reaches the last branch, which clears only once in 50 times, about every 600
        // steps, so that content can build up in between.
        const int op = static_cast<int>(random() % 12);
        if (op < 4) {
            std::string bytes(random() % 40, '\0');
            for (char& ch : bytes) {
                ch = next++;
            }
            ring.put(bytes.data(), bytes.size());
            model.insert(model.end(), bytes.begin(), bytes.end());
        } else if (op < 8) {
            std::vector<char> out(random() % 50);
            const std::size_t n = ring.get(out.data(), out.size());
            // An ASSERT, because the loop below pops n bytes from the model and must not run past
            // its end.
            ASSERT_EQ(n, std::min(out.size(), model.size())) << "step " << step;
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(out[i], model.front()) << "step " << step;
                model.pop_front();
            }
        } else if (op < 9) {
            ring.ungetc(next);
            model.push_front(next++);
        } else if (op == 10) {
            // A line: up to the first CR or LF, at most the count.
            std::vector<char> out(random() % 300);
            std::size_t expected = std::min(out.size(), model.size());
            for (std::size_t i = 0; i < expected; ++i) {
                if (model[i] == '\n' || model[i] == '\r') {
                    // Also ends the loop, as i + 1 is no longer below expected. With "ab\ncd" held
                    // and a count of 10, expected starts at 5 and becomes 3 at the LF.
                    expected = i + 1;
                }
            }
            ASSERT_EQ(ring.getLine(out.data(), out.size()), expected) << "step " << step;
            for (std::size_t i = 0; i < expected; ++i) {
                ASSERT_EQ(out[i], model.front()) << "step " << step;
                model.pop_front();
            }
        } else if (op == 11) {
            // Filled in place: at most the contiguous room, maybe less.
            std::size_t room = 0;
            char* into = ring.space(1 + random() % 60, &room);
            ASSERT_GE(room, 1u) << "step " << step;
            // From 0 to room inclusive, so empty, partial and full commits all occur.
            const std::size_t k = random() % (room + 1);
            for (std::size_t i = 0; i < k; ++i) {
                into[i] = next;
                model.push_back(next++);
            }
            // Only these k bytes become content; no other ring call may come between space() and
            // commit(), as the bytes are written straight through the pointer.
            ring.commit(k);
        } else if (random() % 50 == 0) {
            ring.clear();
            model.clear();
        }
        ASSERT_EQ(ring.size(), model.size()) << "step " << step;
        const std::size_t capacity = ring.capacity();
        ASSERT_GE(capacity, last_capacity) << "capacity shrank at step " << step;
        // A power of two shares no bit with the number below it: 16 & 15 is 0, 12 & 11 is 8.
        ASSERT_EQ(capacity & (capacity - 1), 0u) << "capacity " << capacity;
        ASSERT_LT(model.size(), capacity);
        last_capacity = capacity;
    }
}

}  // namespace
