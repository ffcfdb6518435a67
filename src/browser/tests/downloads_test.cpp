#include <gtest/gtest.h>

#include "base/utf8.h"
#include "browser/downloads.h"

namespace {

using browser::download_name;
using browser::longest_download_name;

TEST(DownloadName, is_one_plain_name_within_the_limit_with_its_extension) {
    std::string euros;
    for (int i = 0; i < 80; ++i) euros += "\u20ac";
    const struct Row {
        std::string suggested;
        std::string kept;
    } rows[] = {
        {"../../etc/passwd", "passwd"},
        {"a\\b\nc.txt", "b_c.txt"},
        {"..", "download"},
        {"", "download"},
        {euros + ".pdf", euros.substr(0, 65 * 3) + ".pdf"},
        {std::string(300, 'a'), std::string(longest_download_name, 'a')},
    };
    for (const Row& row : rows) {
        const std::string name = download_name(row.suggested);
        EXPECT_EQ(name, row.kept) << row.suggested;
        EXPECT_LE(name.size(), longest_download_name);
        EXPECT_TRUE(base::is_valid_utf8(name)) << row.suggested;
    }
}

}  // namespace
