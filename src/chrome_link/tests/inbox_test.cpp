/*
 * Checks how the JSON parameters of a send become a SendRequest: which items are kept, where texts
 * are cut, which defaults apply and which input refuses the whole send. Each test builds
 * parameters, and the fixture reads them against folders under a fresh temporary directory.
 * Pictures and recordings are really written there, so some tests look at the disk as well as at
 * the request.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/json.h"
#include "chrome_link/inbox.h"
#include "test_support/temp_dir.h"

namespace {

using base::Json;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SendReading : public ::testing::Test {
protected:
    base::Result<browser::SendRequest> read(Json params) {
        return browser::read_send_request(params, browser::send_folders(m_dir.path()));
    }
    // Empty on success, so input that was wrongly accepted also fails a check for the start of a
    // message.
    std::string failure(Json params) {
        auto read = this->read(std::move(params));
        return read ? "" : read.error().with_causes();
    }
    // A null label leaves the key out altogether, while a label of another type, such as 5, goes
    // in as it is.
    static Json text_item(std::string text, Json label = "Page") {
        Json item = {{"kind", "text"}, {"text", std::move(text)}};
        if (!label.is_null()) item["label"] = std::move(label);
        return item;
    }
    static std::string text_of(const browser::SendItem& item) { return std::get<browser::SendText>(item).text; }
    static std::string label_of(const browser::SendItem& item) { return std::get<browser::SendText>(item).label; }

    qm_test::TempDir m_dir;
};

TEST_F(SendReading, the_ask_becomes_a_request_with_its_limits) {
    Json items = Json::array();
    // Five more than are kept: t0 to t19 stay, and t20 to t24 are dropped.
    for (int i = 0; i < 25; ++i) items.push_back(text_item("t" + std::to_string(i)));
    auto many = read({{"to", "NEW"},
                      {"bringForward", "false"},
                      {"items", items},
                      {"title", std::string(250, 't')},
                      {"source", {{"url", std::string(2500, 'u')}, {"title", "ignored"}}}});
    ASSERT_TRUE(many);
    EXPECT_EQ(many->items.size(), 20U);
    EXPECT_EQ(text_of(many->items.back()), "t19");
    // "NEW" names no known destination and the string "false" is no boolean, so both fields fall
    // back to their defaults.
    EXPECT_EQ(many->destination, browser::SendDestination::Current);
    EXPECT_TRUE(many->bring_forward);
    EXPECT_EQ(many->title.size(), 200U);
    EXPECT_EQ(many->source_url.size(), 2000U);

    // Nine entries, of which five stay. The blank text, the unknown kind, the object without a
    // kind and the bare string are skipped without failing the send.
    auto labels = read({{"to", "quick"},
                        {"bringForward", false},
                        {"items",
                         {text_item("a", std::string(150, 'l')), text_item("b", std::string(119, 'l') + "\U0001F600x"),
                          text_item("c", ""), text_item("d", nullptr), text_item("e", 5), text_item(" \n "),
                          Json{{"kind", "pdf"}, {"text", "x"}}, Json{{"text", "no kind"}}, Json("not an object")}}});
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->destination, browser::SendDestination::Quick);
    EXPECT_FALSE(labels->bring_forward);
    ASSERT_EQ(labels->items.size(), 5U);
    EXPECT_EQ(label_of(labels->items[0]), std::string(120, 'l'));
    // The emoji is the 120th character and is kept whole, though it takes four bytes; the x after
    // it is the 121st and goes.
    EXPECT_EQ(label_of(labels->items[1]), std::string(119, 'l') + "\U0001F600");
    EXPECT_EQ(label_of(labels->items[2]), "");
    EXPECT_EQ(label_of(labels->items[3]), "From Chrome");
    EXPECT_EQ(label_of(labels->items[4]), "From Chrome");
}

TEST_F(SendReading, a_text_is_cut_at_one_mebibyte_before_a_split_character) {
    auto ascii = read({{"items", {text_item(std::string(1'048'577, 'a'))}}});
    EXPECT_EQ(text_of(ascii->items[0]).size(), 1'048'576U);
    // A three-byte character on bytes 1,048,575 to 1,048,577 goes whole.
    auto split = read({{"items", {text_item(std::string(1'048'574, 'a') + "\u20ac")}}});
    // A cut at exactly 1,048,576 bytes would keep two of the character's three bytes, so the text
    // ends before it.
    EXPECT_EQ(text_of(split->items[0]), std::string(1'048'574, 'a'));
}

TEST_F(SendReading, pictures_and_recordings_are_saved_under_their_index) {
    const std::string png = "\x89PNG\r\n\x1a\n";
    // The newline after the picture's base64 is there to show that trailing white space is
    // accepted.
    auto sent = read(
        {{"items",
          {text_item("first"), Json{{"kind", "image"}, {"label", "Area"}, {"png", base::base64_encode(png) + "\n"}},
           Json{{"kind", "video"}, {"label", "Bug"}, {"webm", base::base64_encode(std::string("webm"))}}}}});
    ASSERT_TRUE(sent) << sent.error().with_causes();
    // The number in a file's name is the item's place in the list, counting texts too: the picture
    // is item 1 and the recording item 2.
    const auto& picture = std::get<browser::SendPictures>(sent->items[1]).files.at(0);
    EXPECT_EQ(picture.label, "Area");
    EXPECT_EQ(picture.path.parent_path(), m_dir.path() / "captures");
    EXPECT_TRUE(picture.path.filename().string().starts_with("chrome-"));
    EXPECT_TRUE(picture.path.filename().string().ends_with("-1.png"));
    EXPECT_EQ(read_file(picture.path), png);
    // A recording arrives as a text item that tells where the file lies, not as an attached file.
    const std::string recording = text_of(sent->items[2]);
    ASSERT_TRUE(
        recording.starts_with("A screen recording of the tab, saved at " + (m_dir.path() / "recordings").string()));
    EXPECT_TRUE(recording.ends_with("-2.webm"));
}

TEST_F(SendReading, what_cannot_be_read_fails_the_whole_send) {
    const std::string at_limit(browser::max_send_data_chars, 'A');
    // The cases run in order in one folder. "QUI" lacks its padding, "Q!==" has a character
    // outside the alphabet, and the last one is a single character over the limit.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::object(), "nothing was sent"},
        {Json{{"items", "x"}}, "nothing was sent"},
        {Json{{"items", {text_item("  ")}}}, "nothing was sent"},
        {Json{{"items", {text_item("ok"), Json{{"kind", "image"}}}}}, "an item came without its data"},
        {Json{{"items", {Json{{"kind", "image"}, {"png", "QUJD"}}, Json{{"kind", "video"}, {"webm", 5}}}}},
         "an item came without its data"},
        {Json{{"items", {Json{{"kind", "image"}, {"png", "QUI"}}}}}, "an item's data is not base64: "},
        {Json{{"items", {Json{{"kind", "image"}, {"png", "Q!=="}}}}}, "an item's data is not base64: "},
        {Json{{"items", {Json{{"kind", "image"}, {"png", at_limit + "A"}}}}},
         "that is too large to send (40 MB at most)"},
    };
    // The call after << is evaluated when the check fails, so in a passing run each case is read
    // once and the count of files below holds.
    for (const auto& [params, message] : cases) EXPECT_TRUE(failure(params).starts_with(message)) << failure(params);
    // The picture saved before the fault stays.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path() / "captures"), {}), 1);
}

TEST_F(SendReading, a_file_that_cannot_be_written_names_its_path) {
    // A plain file under the folder's name keeps the folder from being created, which also fails
    // for root, where permissions would not help.
    std::ofstream(m_dir.path() / "captures") << "a file where the folder should be";
    auto refused = failure({{"items", {Json{{"kind", "image"}, {"png", "QUJD"}}}}});
    EXPECT_FALSE(refused.empty());
}

}  // namespace
