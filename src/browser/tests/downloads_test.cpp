#include <gtest/gtest.h>

#include "base/utf8.h"
#include "browser/downloads.h"

namespace {

using browser::download_name;
using browser::longest_download_name;
using browser::numbered_name;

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
        // A compressed file's two-part extension and a long one stay whole; the stem gives way.
        {std::string(250, 'b') + ".tar.gz", std::string(longest_download_name - 7, 'b') + ".tar.gz"},
        {std::string(250, 'c') + "." + std::string(40, 'e'),
         std::string(longest_download_name - 41, 'c') + "." + std::string(40, 'e')},
        // One that would leave no room for a stem is cut with the rest.
        {"d." + std::string(300, 'e'), "d." + std::string(longest_download_name - 2, 'e')},
    };
    for (const Row& row : rows) {
        const std::string name = download_name(row.suggested);
        EXPECT_EQ(name, row.kept) << row.suggested;
        EXPECT_LE(name.size(), longest_download_name);
        EXPECT_TRUE(base::is_valid_utf8(name)) << row.suggested;
    }
}

TEST(DownloadName, is_numbered_before_its_whole_extension) {
    const std::pair<const char*, const char*> rows[] = {
        {"report.bin", "report (2).bin"}, {"src.tar.gz", "src (2).tar.gz"}, {"notes.v1.TXT.XZ", "notes.v1 (2).TXT.XZ"},
        {"plain", "plain (2)"},           {".hidden", ".hidden (2)"},       {"log.gz", "log (2).gz"},
    };
    for (const auto& [name, numbered] : rows) EXPECT_EQ(numbered_name(name, 2), numbered) << name;
}

}  // namespace
