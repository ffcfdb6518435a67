/*
 * Follows the price list from its stored text to dollars: the reading rules and the writer, the
 * lookup of a model name with the cost made from it, the choice between the stored and the
 * built-in list, and the download that replaces the stored one. The download tests serve bodies
 * from a local picture server into a temporary data folder and then read the file back, so they
 * judge what is on disk and not only the returned value. The time and size of the built-in list
 * are fixed numbers here and must change together with that list.
 */
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"
#include "ui/tests/picture_server.h"
#include "workspace/usage_view/prices.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// The reason phrase follows from the status, so a case names only the number: 500 is sent as
// "Error".
ui::testing::PictureServer::Reply reply(std::string body, int status = 200, bool stall = false) {
    return {.status = status,
            .reason = status == 200 ? "OK" : "Error",
            .headers = {},
            .body = std::move(body),
            .stall = stall};
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a missing file shows up as a failed comparison.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Seven entries of which two pass, "GPT-4o" and "claude-x". The others each break one rule: no
// output price, a price as text, a null price, an array and a plain string in place of the object.
// The capitals in "GPT-4o" are there for the lower-casing.
constexpr std::string_view valid_list =
    R"({"GPT-4o":{"input_cost_per_token":2.5e-06,"output_cost_per_token":1e-05,"cache_read_input_token_cost":1.25e-06},)"
    R"("claude-x":{"input_cost_per_token":3,"output_cost_per_token":15,"cache_read_input_token_cost":0,"cache_creation_input_token_cost":null},)"
    R"("no-output":{"input_cost_per_token":1},"text-price":{"input_cost_per_token":"1","output_cost_per_token":2},)"
    R"("null-price":{"input_cost_per_token":null,"output_cost_per_token":2},"not-an-object":[1,2],"sample_spec":"x"})";

TEST(PriceList, ReadingRulesOfTheStoredList) {
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    const std::string price = R"({"input":1,"output":2})";
    // A repeated key is refused only inside a price: the same model twice and a repeated key below
    // the unknown "x" both read. 9223372036854775808 is one more than a signed 64-bit integer
    // holds, so it must be refused rather than wrapped to a negative time.
    const std::vector<Case> cases = {
        {"plain", R"({"fetched_at":5,"models":{"a":{"input":1,"output":2,"cache_read":null}}})", true},
        {"array forms", R"([5,{"a":[1,2,null,3]}])", true},
        {"extra keys",
         R"({"fetched_at":5,"x":{"y":{"k":1,"k":2}},"models":{"a":{"input":1,"output":2,"mode":"chat"}}})", true},
        {"a model twice", R"({"fetched_at":5,"models":{"a":)" + price + R"(,"a":)" + price + "}}", true},
        {"negative fetched_at", R"({"fetched_at":-1,"models":{}})", true},
        {"no output", R"({"fetched_at":5,"models":{"a":{"input":1}}})", false},
        {"no fetched_at", R"({"models":{}})", false},
        {"fraction", R"({"fetched_at":1.5,"models":{}})", false},
        {"too large", R"({"fetched_at":9223372036854775808,"models":{}})", false},
        {"string price", R"({"fetched_at":5,"models":{"a":{"input":"1","output":2}}})", false},
        {"key twice in a price",
         R"({"fetched_at":5,"models":{"a":{"input":1,"output":2,"cache_read":1,"cache_read":2}}})", false},
        {"byte-order mark", "\xEF\xBB\xBF{\"fetched_at\":5,\"models\":{}}", false},
        {"trailing text", R"({"fetched_at":5,"models":{}} x)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_prices(c.text).has_value(), c.reads) << c.name;
    EXPECT_EQ(read_prices(R"({"fetched_at":-1,"models":{}})")->fetched_at, -1);
    // JSON has no NaN, so the not-a-number cache price and the absent one both come out as null.
    // The whole number 2 is written as 2.0.
    Prices written{.fetched_at = 7, .models = {{"a", Price{1e-05, 2, std::nan(""), std::nullopt}}}};
    EXPECT_EQ(prices_json(written),
              R"({"fetched_at":7,"models":{"a":{"input":1e-05,"output":2.0,"cache_read":null,"cache_write":null}}})");
}

TEST(PriceList, BuiltInListAndLookup) {
    const auto builtin = read_prices(builtin_prices_text());
    ASSERT_TRUE(builtin);
    EXPECT_EQ(builtin->fetched_at, 1795362341890);
    EXPECT_EQ(builtin->models.size(), 342u);
    struct Case {
        const char* name;
        std::optional<double> input;
    };
    // Each name needs another step of the lookup. "claude-sonnet-4.5-20250929" needs two at once,
    // the date dropped and the dot made a dash. "no-such-model-12345678" ends like a date, but
    // what is left is still not in the list.
    const Case cases[] = {
        {"Claude-Opus-4-5", 5e-06},
        {"anthropic/claude-haiku-4-5", 1e-06},
        {"claude-opus-4-8-20250929", 5e-06},
        {"claude-sonnet-4.5-20250929", 3e-06},
        {"claude-3-5-haiku", 1e-06},
        {"  GPT-5 ", 1.25e-06},
        {"gemini-2.5-pro", 1.25e-06},
        {"claude-sonnet-4-5@20250929", 3e-06},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"no-such-model-12345678", std::nullopt},
    };
    for (const Case& c : cases) {
        auto found = price_for_model(*builtin, c.name);
        // Stops the test on a mismatch, so the expected price is read below only where there is
        // one.
        ASSERT_EQ(found.has_value(), c.input.has_value()) << c.name;
        if (found) {
            EXPECT_DOUBLE_EQ(found->input, *c.input) << c.name;
        }
    }
    const Price price = *price_for_model(*builtin, "claude-sonnet-4-5");
    // 20 written tokens are claimed but the input has only 10, so 10 are charged at the
    // cache-write price and none remain for the input price.
    EXPECT_DOUBLE_EQ(apply_price(price, 10, 20, 0, 0), 10 * 3.75e-06) << "cache writes are capped by the input";
    const Price without{.input = 2, .output = 3, .cache_read = std::nullopt, .cache_write = std::nullopt};
    // Without cache prices everything but the output costs 2: 6 plain and 4 written tokens make
    // 20, the 5 read ones 10, the output 3, in all 33.
    EXPECT_DOUBLE_EQ(apply_price(without, 10, 4, 5, 1), 10 * 2 + 5 * 2 + 3);
}

TEST(PriceList, LoadingPrefersANewerStoredList) {
    qm_test::TempDir data;
    const auto write = [&](std::string_view text) { data.write("model-prices.json", text); };
    EXPECT_EQ(load_prices(data.path()).fetched_at, 1795362341890) << "no file";
    // One millisecond newer than the built-in list is enough.
    write(R"({"fetched_at":1795362341891,"models":{"m":{"input":1,"output":2}}})");
    EXPECT_EQ(load_prices(data.path()).models.size(), 1u);
    write(R"({"fetched_at":1795362341890,"models":{"m":{"input":1,"output":2}}})");
    EXPECT_EQ(load_prices(data.path()).models.size(), 342u) << "equal times choose the built-in list";
    // Far newer, but without a model it would leave every lookup without a price.
    write(R"({"fetched_at":9795362341890,"models":{}})");
    EXPECT_EQ(load_prices(data.path()).models.size(), 342u) << "an empty list is not used";
}

TEST(PriceDownload, StoresAValidListWithLowerCaseNames) {
    qm_test::TempDir data;
    ui::testing::PictureServer server;
    server.set("/list.json", reply(std::string(valid_list)));
    auto stored = download_prices(
        42, {.url = server.url("/list.json"), .data_dir = data.path(), .loopback_http_for_tests = true});
    ASSERT_TRUE(stored);
    // The line breaks on both sides make this match the whole header line and not a part of
    // another one.
    EXPECT_NE(server.last_request().find("\r\nUser-Agent: Quillmarch/0.8.2\r\n"), std::string::npos);
    // Reading the file with the program's own reader also proves that the writer's form is
    // accepted.
    auto reread = read_prices(read_file(prices_file(data.path())));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->fetched_at, 42);
    ASSERT_EQ(reread->models.size(), 2u);
    EXPECT_EQ(reread->models.at("gpt-4o").cache_read, 1.25e-06);
    // A price of 0 means free and must stay apart from an absent one, which would fall back to the
    // input price.
    EXPECT_EQ(reread->models.at("claude-x").cache_read, 0.0);
    EXPECT_FALSE(reread->models.at("claude-x").cache_write);
}

TEST(PriceDownload, EveryFailureLeavesTheOldFileAsItWas) {
    qm_test::TempDir data;
    const std::string old = R"({"fetched_at":1,"models":{"old":{"input":1,"output":1}}})";
    data.write("model-prices.json", old);
    struct Case {
        const char* name;
        ui::testing::PictureServer::Reply reply;
    };
    std::string huge = std::string(valid_list);
    // The padding goes in right after the opening brace, so the text stays valid JSON and only its
    // size can be the reason for the refusal.
    huge.insert(1, "\"pad\":\"" + std::string(33 * 1024 * 1024, 'x') + "\",");
    // The error status carries a valid list, so the status alone has to refuse it. The stalled
    // body is ended by the timeout of one second set below.
    const std::vector<Case> cases = {
        {"an array", reply("[1,2]")},
        {"no entry passes", reply(R"({"a":{"input_cost_per_token":1}})")},
        {"an error status", reply(std::string(valid_list), 500)},
        {"33 MiB", reply(huge)},
        {"a stalled body", reply("{\"a\":", 200, true)},
    };
    for (const Case& c : cases) {
        ui::testing::PictureServer server;
        server.set("/list.json", c.reply);
        EXPECT_FALSE(download_prices(9, {.url = server.url("/list.json"),
                                         .data_dir = data.path(),
                                         .total_timeout = std::chrono::seconds(1),
                                         .loopback_http_for_tests = true}))
            << c.name;
        // Compares the bytes, so even rewriting the same prices in another form would fail.
        EXPECT_EQ(read_file(prices_file(data.path())), old) << c.name;
    }
}

TEST(PriceDownload, TwoAtOnceWriteOneWholeFile) {
    qm_test::TempDir data;
    ui::testing::PictureServer server;
    server.set("/list.json", reply(std::string(valid_list)));
    // Both threads use this one object by reference, so they must be joined before it goes.
    const PriceDownload download{
        .url = server.url("/list.json"), .data_dir = data.path(), .loopback_http_for_tests = true};
    std::thread first([&] { EXPECT_TRUE(download_prices(1, download)); });
    std::thread second([&] { EXPECT_TRUE(download_prices(2, download)); });
    first.join();
    second.join();
    auto stored = read_prices(read_file(prices_file(data.path())));
    ASSERT_TRUE(stored);
    // Either download may finish last, so the test checks a whole list and not which time it
    // carries.
    EXPECT_EQ(stored->models.size(), 2u);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data.path())) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace workspace
