#include "devices/h264_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;
using devices::h264::AccessUnit;
using devices::h264::AccessUnits;
using devices::h264::nal_units;
using devices::h264::start_codes;
using devices::h264::StartCode;

TEST(H264Units, CutsAnnexBBuffers) {
    struct Case {
        std::string bytes;
        std::vector<std::string> units;
    };
    const std::vector<Case> cases = {
        {"\0\0\0\1\x67\x42\0\0\1\x68\xce\0\0"s, {"\x67\x42"s, "\x68\xce"s}},
        {"junk\0\0\1\x65\x88"s, {"\x65\x88"s}},
        {"no start code"s, {}},
        // Two bytes of a start code at the very end never match.
        {"\0\0\1\x41\0\0"s, {"\x41"s}},
        // Back-to-back start codes leave an empty unit, which is dropped.
        {"\0\0\1\0\0\1\x06"s, {"\x06"s}},
        {""s, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(nal_units(c.bytes), c.units) << testing::PrintToString(c.bytes);

    EXPECT_EQ(start_codes("\0\0\0\1\x67\0\0\1\x68"s), (std::vector<StartCode>{{0, 4}, {5, 8}}));
}

namespace {

// Units are written with one-byte type headers; a slice's second byte says
// whether it starts a picture.
const std::string sps = "\x67\x42\xc0\x1f"s;
const std::string pps = "\x68\xce\x3c\x80"s;
const std::string idr = "\x65\x88\x84\x00\x33"s;
const std::string slice_next = "\x41\x9a\x02"s;      // a new picture
const std::string slice_same = "\x41\x1a\x03\x04"s;  // the rest of a picture

std::string annex_b(const std::vector<std::string>& units) {
    std::string bytes = "leading bytes";
    for (const auto& u : units) bytes += "\0\0\0\1"s + u;
    return bytes;
}

std::vector<AccessUnit> push_in_chunks(AccessUnits& units, const std::string& bytes, std::size_t size) {
    std::vector<AccessUnit> all;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        for (auto& unit : units.push(std::string_view(bytes).substr(at, size))) all.push_back(std::move(unit));
    }
    return all;
}

}  // namespace

TEST(H264AccessUnits, GroupsSlicesIntoPicturesWhateverTheChunks) {
    const std::string stream = annex_b({sps, pps, idr, slice_next, slice_same, slice_next, sps});
    // Every chunk size splits start codes at some place; 1 splits all of them.
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{7}, stream.size()}) {
        AccessUnits units;
        auto got = push_in_chunks(units, stream, size);
        ASSERT_EQ(got, (std::vector<AccessUnit>{{sps, pps, idr}, {slice_next, slice_same}})) << "chunks of " << size;
        // The last slice is complete once the SPS after it is taken as whole;
        // the SPS waits for its picture.
        EXPECT_EQ(units.finish(), (std::vector<AccessUnit>{{slice_next}})) << "chunks of " << size;
        EXPECT_TRUE(units.finish().empty());
    }
}

TEST(H264AccessUnits, FinishTakesThePendingUnitAsWhole) {
    AccessUnits units;
    EXPECT_TRUE(units.push(annex_b({idr, slice_next})).empty());
    EXPECT_EQ(units.finish(), (std::vector<AccessUnit>{{idr}, {slice_next}}));
    EXPECT_TRUE(units.finish().empty());

    // Parameter sets kept over a finish join the picture that follows.
    EXPECT_TRUE(units.push(annex_b({sps, pps})).empty());
    EXPECT_TRUE(units.finish().empty());
    EXPECT_TRUE(units.push("\0\0\0\1"s + idr).empty());
    EXPECT_EQ(units.finish(), (std::vector<AccessUnit>{{sps, pps, idr}}));
}

// A link may pause anywhere; nothing that is still coming may be lost.
TEST(H264AccessUnits, APauseInsideAUnitLosesNothingThatFollows) {
    AccessUnits units;
    // A parameter set cut short waits for the rest of it.
    EXPECT_TRUE(units.push("\0\0\0\1"s + sps.substr(0, 2)).empty());
    EXPECT_TRUE(units.finish().empty());
    EXPECT_TRUE(units.push(sps.substr(2) + "\0\0\0\1"s + pps + "\0\0\0\1"s + idr).empty());
    EXPECT_EQ(units.finish(), (std::vector<AccessUnit>{{sps, pps, idr}}));

    // A start code cut in two by the pause after a slice is still found.
    EXPECT_TRUE(units.push("\0\0\0\1"s + slice_next + "\0\0"s).empty());
    EXPECT_EQ(units.finish(), (std::vector<AccessUnit>{{slice_next}}));
    EXPECT_TRUE(units.push("\1"s + slice_next).empty());
    EXPECT_EQ(units.finish(), (std::vector<AccessUnit>{{slice_next}}));
}

TEST(H264AccessUnits, GarbageWithoutStartCodesIsDiscarded) {
    AccessUnits units;
    const std::string garbage(100000, '\x5a');
    EXPECT_TRUE(units.push(garbage + "\0\0"s).empty());
    // The start code that the garbage's last bytes began is still found.
    EXPECT_TRUE(units.push("\1"s + idr).empty());
    EXPECT_EQ(units.finish(), (std::vector<AccessUnit>{{idr}}));
}
