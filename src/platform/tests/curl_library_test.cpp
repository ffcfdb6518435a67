/*
 * Checks that the libcurl function table opens and works, and that a library that cannot be loaded
 * gives an error in words instead of a crash.
 */
#include "platform/curl_library.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CurlLibrary, opens_on_first_use_and_a_missing_library_is_told_in_words) {
    auto opened = curl_library();
    ASSERT_TRUE(opened) << opened.error().with_causes();
    CURL* handle = (*opened)->easy_init();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ((*opened)->easy_setopt(handle, CURLOPT_URL, "https://example.invalid/"), CURLE_OK);
    (*opened)->easy_cleanup(handle);
    // A second call must give an equal pointer: the table is shared, not opened anew.
    EXPECT_EQ(*curl_library(), *opened);

    auto missing = detail::open_curl_library("libcurl-not-here.so.4");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("libcurl-not-here.so.4 could not be loaded"), std::string::npos)
        << missing.error().message();
    EXPECT_TRUE(missing.error().message().ends_with("so nothing can be fetched."));
}

}  // namespace
}  // namespace platform
