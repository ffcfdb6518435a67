#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "av/load.h"
#include "test_support/mapped_files.h"

namespace {

// One process: the libraries are mapped by the first call and stay.
TEST(VideoLibraries, open_at_the_first_call_and_pass_calls_through) {
    EXPECT_EQ(qm_test::mapped_files().find("libavcodec"), std::string::npos);

    // A call by the function's own name opens them without load().
    AVFrame* frame = av_frame_alloc();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 0);
    av_frame_free(&frame);
    EXPECT_EQ(frame, nullptr);
    EXPECT_NE(qm_test::mapped_files().find("libavutil"), std::string::npos);

    ASSERT_TRUE(av::load()) << av::load().error().with_causes();
    EXPECT_NE(qm_test::mapped_files().find("libavcodec"), std::string::npos);
    // Arguments and answers of every kind pass unchanged: an enum in, a
    // pointer out, a buffer filled.
    EXPECT_NE(avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    EXPECT_EQ(av_strerror(AVERROR_EOF, text, sizeof text), 0);
    EXPECT_STREQ(text, "End of file");
}

}  // namespace
