/*
 * Checks the store that keeps each value of an artifact in a JSON file named after its key. The
 * tests work on real temporary folders: they map keys to file names and back, write, list and
 * remove values, and run into the limits on size and number. They also replace the folder with a
 * link that leads elsewhere. Each test that writes calls hold_library on the root first.
 */
#include "artifact_server/storage.h"

#include <gtest/gtest.h>

#include <fstream>

#include "artifacts/library_folder.h"
#include "test_support/temp_dir.h"

namespace artifacts::storage {
namespace {

TEST(StorageNames, keys_map_to_file_names_and_back) {
    // Each pair must hold in both directions. The capital in "Score" is escaped, so its file
    // differs from that of "score" by more than case. Names that Windows reserves get their first
    // letter escaped, with or without an extension, while "com10" is not reserved and stays plain.
    // A leading dot and a dot after a dot are escaped, and "\xC3\xAF" becomes two escapes, one for
    // each byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"score", "score.json"},       {"Score", "%53core.json"},
        {"a b", "a%20b.json"},         {"a/b", "a%2Fb.json"},
        {".x", "%2Ex.json"},           {"a..b", "a.%2Eb.json"},
        {"con.txt", "%63on.txt.json"}, {"na\xC3\xAFve", "na%C3%AFve.json"},
        {"aux", "%61ux.json"},         {"com1", "%63om1.json"},
        {"lpt9", "%6Cpt9.json"},       {"com10", "com10.json"},
    };
    for (const auto& [key, file] : cases) {
        EXPECT_EQ(key_file_name(key).value_or("?"), file) << key;
        EXPECT_EQ(key_of_file(file).value_or("?"), key) << file;
    }
    EXPECT_EQ(key_file_name("").error().message(), "a key is 1 to 200 bytes long");
    EXPECT_EQ(key_file_name(std::string(201, 'a')).error().message(), "a key is 1 to 200 bytes long");
    EXPECT_TRUE(key_file_name(std::string(200, 'a')));
    EXPECT_EQ(key_file_name("a\nb").error().message(), "a key cannot hold control characters");
    // "zz" is not a hex number, and the byte FF never occurs in UTF-8; neither name gives a key.
    EXPECT_EQ(key_of_file("a%zz.json"), std::nullopt);
    EXPECT_EQ(key_of_file("%ff.json"), std::nullopt);
}

TEST(Storage, values_are_kept_as_sent_and_listed_in_byte_order) {
    qm_test::TempDir dir;
    ASSERT_TRUE(hold_library(dir.path()));
    const auto folder = dir.path() / "data";
    // A missing value, even in a folder that does not exist yet, is a success holding nothing, not
    // an error.
    EXPECT_EQ(read_value(folder, "score").value(), std::nullopt);
    EXPECT_TRUE(list_keys(folder).empty());
    ASSERT_TRUE(write_value(folder, "score", "  3  "));
    ASSERT_TRUE(write_value(folder, "Score", "null"));
    EXPECT_EQ(read_value(folder, "score").value(), "  3  ");
    EXPECT_EQ(write_value(folder, "x", "").error().message(), "the value is not JSON");
    dir.write("data/notes.txt", "x");
    dir.write("data/.score.json.4242.tmp", "123456");
    std::filesystem::create_directories(folder / "shared");
    // The text file, the temporary file and the subfolder are passed over. Capital S (0x53) sorts
    // before small s (0x73), and the sizes count the stored bytes, so "  3  " is 5 with its
    // spaces.
    EXPECT_EQ(list_keys(folder), (std::vector<KeptValue>{{"Score", 4}, {"score", 5}}));
    EXPECT_EQ(remove_value(folder, "score").value(), true);
    EXPECT_EQ(remove_value(folder, "score").value(), false);
}

TEST(Storage, limits_refuse_without_touching_what_is_kept) {
    qm_test::TempDir dir;
    ASSERT_TRUE(hold_library(dir.path()));
    const auto folder = dir.path() / "data";
    // The two quotes make up for the 2 taken off, so this is valid JSON of exactly value_limit
    // bytes. The space added below is still JSON but one byte too many.
    const std::string five_mb = "\"" + std::string(value_limit - 2, 'a') + "\"";
    EXPECT_TRUE(write_value(folder, "big", five_mb));
    EXPECT_EQ(write_value(folder, "big", five_mb + " ").error().message(),
              "a value can be 5 MB at most; split it over several keys");
    // 19 values of 5 MiB and one of 4 MiB: 99 MiB kept.
    for (int i = 0; i < 18; ++i) ASSERT_TRUE(write_value(folder, "v" + std::to_string(i), five_mb));
    const std::string four_mb = "\"" + std::string(4 * 1024 * 1024 - 2, 'b') + "\"";
    ASSERT_TRUE(write_value(folder, "last", four_mb));
    // Replacing a value counts only the difference: 99 - 4 + 5 = 100 MiB, which just fits. Adding
    // the new size to the old total would give 104 and refuse it. After this, a single byte more
    // is too much.
    EXPECT_TRUE(write_value(folder, "last", five_mb));
    EXPECT_EQ(write_value(folder, "one", "1").error().message(), "this artifact's storage is full (100 MB)");
    EXPECT_EQ(read_value(folder, "one").value(), std::nullopt);
}

TEST(Storage, a_folder_that_leads_out_of_the_artifact_is_neither_read_nor_written) {
    for (const std::string linked : {"data", "data/shared"}) {
        SCOPED_TRACE(linked);
        qm_test::TempDir dir, outside;
        ASSERT_TRUE(hold_library(dir.path()));
        outside.write("score.json", "1");
        // For "data" the parent is the root, which is already there; for "data/shared" this makes
        // a real "data", so that only the last step is a link.
        std::filesystem::create_directories((dir.path() / linked).parent_path());
        std::filesystem::create_directory_symlink(outside.path(), dir.path() / linked);
        const auto folder = dir.path() / linked;
        auto written = write_value(folder, "score", "2");
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().with_causes().find("leads outside"), std::string::npos)
            << written.error().with_causes();
        EXPECT_FALSE(write_value(folder, "new", "3"));
        EXPECT_FALSE(read_value(folder, "score"));
        // Listing has no error to return, so a folder that leads outside looks empty.
        EXPECT_TRUE(list_keys(folder).empty());
        EXPECT_FALSE(remove_value(folder, "score"));
        std::ifstream kept(outside.path() / "score.json");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "1");
        // One entry outside means that neither the new key nor a temporary file was left there.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), {}), 1);
    }
}

TEST(Storage, a_new_key_past_ten_thousand_is_refused) {
    qm_test::TempDir dir;
    ASSERT_TRUE(hold_library(dir.path()));
    const auto folder = dir.path() / "data";
    std::filesystem::create_directories(folder);
    // Written directly, without write_value; the names hold only small letters and digits, so they
    // are already in the stored form.
    for (std::size_t i = 0; i < key_limit; ++i) std::ofstream(folder / ("k" + std::to_string(i) + ".json")) << "1";
    // Key k7 exists, so writing it adds no file and is allowed even at the limit.
    EXPECT_TRUE(write_value(folder, "k7", "2"));
    EXPECT_EQ(write_value(folder, "new", "1").error().message(),
              "this artifact already stores 10000 keys, the most it can");
}

}  // namespace
}  // namespace artifacts::storage
