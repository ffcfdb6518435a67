#include <gtest/gtest.h>

#include "terminal/output_pacer.h"

namespace {

using terminal::OutputPacer;
using namespace std::chrono_literals;

// Feeds `bytes` every `gap` for `length`, telling the UI whenever it is due
// (and at the wait's end when nothing came in between); returns the times
// it was told, from the stream's start.
std::vector<OutputPacer::Clock::duration> tellings(OutputPacer& pacer, OutputPacer::Clock::time_point start,
                                                   std::size_t bytes, OutputPacer::Clock::duration gap,
                                                   OutputPacer::Clock::duration length) {
    std::vector<OutputPacer::Clock::duration> told;
    for (auto time = start; time < start + length; time += gap) {
        pacer.output(bytes, time);
        if (pacer.due(time)) {
            pacer.told(time);
            told.push_back(time - start);
        }
    }
    return told;
}

TEST(OutputPacer, a_quiet_terminal_is_told_at_once_a_stream_each_frame_and_a_flood_every_other) {
    const auto start = OutputPacer::Clock::time_point{} + 10s;
    struct Case {
        const char* what;
        std::size_t bytes;
        OutputPacer::Clock::duration gap;
        OutputPacer::Clock::duration least_between;
    };
    const Case cases[] = {
        // An animation redrawing its screen at 60 Hz keeps its frame rate.
        {"a 60 Hz redraw", 10'000, 16ms, 16ms},
        {"a steady stream", 2'000, 1ms, 16ms},
        {"cat of a log", 128 * 1024, 1ms, 33ms},
    };
    for (const auto& c : cases) {
        OutputPacer pacer;
        const auto told = tellings(pacer, start, c.bytes, c.gap, 2s);
        ASSERT_GE(told.size(), 2u) << c.what;
        EXPECT_EQ(told.front(), 0ms) << c.what << ": the first output after a quiet spell";
        // After the flood's onset (its first 256 KiB) the pace holds.
        for (std::size_t i = 4; i < told.size(); ++i)
            EXPECT_GE(told[i] - told[i - 1], c.least_between) << c.what << " at " << i;
        EXPECT_LE(told[told.size() - 1] - told[told.size() - 2], c.least_between + c.gap) << c.what;
    }
}

TEST(OutputPacer, what_a_flood_leaves_is_told_within_a_frame_of_its_end) {
    const auto start = OutputPacer::Clock::time_point{} + 10s;
    OutputPacer pacer;
    const auto told = tellings(pacer, start, 128 * 1024, 1ms, 1s);
    ASSERT_FALSE(told.empty());
    const auto last_output = start + 999ms;
    ASSERT_TRUE(pacer.untold());
    ASSERT_TRUE(pacer.flooding(last_output));
    // The loop waits as long as the pacer says, then asks again.
    auto time = last_output;
    while (!pacer.due(time)) {
        const int wait = pacer.wait(time);
        ASSERT_GE(wait, 1);
        time += std::chrono::milliseconds(wait);
    }
    EXPECT_LE(time - last_output, OutputPacer::frame);
    EXPECT_FALSE(pacer.flooding(time));
    pacer.told(time);
    EXPECT_EQ(pacer.wait(time), -1);
}

}  // namespace
