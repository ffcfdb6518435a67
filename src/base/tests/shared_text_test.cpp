#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/shared_text.h"

namespace {

using base::SharedText;

TEST(SharedText, a_taken_string_keeps_its_bytes_and_copies_share_them) {
    std::string text(1 << 20, 'x');
    const char* bytes = text.data();
    const SharedText taken(std::move(text));
    EXPECT_EQ(taken.data(), bytes) << "a string taken whole is not copied";
    const SharedText copy = taken;
    EXPECT_TRUE(copy.shares_storage_with(taken));
    EXPECT_EQ(copy.data(), bytes);
    EXPECT_TRUE(SharedText().empty());
    EXPECT_EQ(SharedText().view(), "");
    EXPECT_FALSE(SharedText().shares_storage_with(SharedText()));
}

TEST(SharedText, appends_write_in_place_for_the_copy_at_the_end_and_never_under_another_copy) {
    SharedText message("Here");
    const SharedText seen = message;
    message.append(" is");
    EXPECT_TRUE(message.shares_storage_with(seen)) << "written in place while there is room";
    EXPECT_EQ(seen, "Here") << "a copy keeps what it saw";
    EXPECT_EQ(message, "Here is");

    // A copy that ends where another already wrote goes on in storage of its own.
    SharedText other = seen;
    other.append(" was");
    EXPECT_FALSE(other.shares_storage_with(message));
    EXPECT_EQ(other, "Here was");
    EXPECT_EQ(message, "Here is") << "the other copy's bytes are not under it";

    // Past its room the text moves; what was seen stays.
    const std::string before = message.str();
    for (int i = 0; i < 2000; ++i) message.append(" and more");
    EXPECT_FALSE(message.shares_storage_with(seen));
    EXPECT_EQ(seen, "Here");
    EXPECT_TRUE(message.view().starts_with(before));
    EXPECT_EQ(message.size(), before.size() + 2000 * 9);
    EXPECT_EQ(message.prefix(4), "Here");
    EXPECT_EQ(message.prefix(1 << 30), message);
}

// The view follows the message: each piece the message took is taken again
// from it, so the two hold one text however often the message's storage moves.
TEST(SharedText, a_follower_takes_the_holders_bytes_and_writes_its_own_only_when_they_differ) {
    SharedText message;
    SharedText shown;
    for (int i = 0; i < 2000; ++i) {
        const std::string piece = "piece " + std::to_string(i) + " ";
        message.append(piece);
        shown.append(piece, message);
        ASSERT_TRUE(shown.shares_storage_with(message)) << i;
        ASSERT_EQ(shown, message);
    }
    struct Case {
        const char* name;
        SharedText holder;
        std::string piece;
    };
    const SharedText start = message.view().substr(0, 10);
    const std::vector<Case> cases = {
        {"other bytes after the text", SharedText(message.str() + "else"), "then"},
        {"a holder shorter than the text and piece", message, "more"},
        {"a holder that is not this text grown", SharedText(std::string("x") + message.str() + "more"), "more"},
        {"a holder shorter than the text", start, "more"},
    };
    for (const Case& c : cases) {
        SharedText follower = message;
        follower.append(c.piece, c.holder);
        EXPECT_EQ(follower.view(), message.str() + c.piece) << c.name;
        EXPECT_FALSE(follower.shares_storage_with(c.holder)) << c.name;
    }
    // Equal bytes in another storage are taken too: one storage after.
    SharedText apart(message.view());
    SharedText grown = message;
    grown.append("end");
    apart.append("end", grown);
    EXPECT_TRUE(apart.shares_storage_with(grown));
}

// Readers on other threads read their copies while the UI thread appends to
// the storage they share (the sanitizer build's race check watches it).
TEST(SharedText, copies_read_on_other_threads_while_the_text_grows) {
    SharedText text("start ");
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([copy = text, spaces = std::size_t(1 + 500 * r)] {
            for (int i = 0; i < 200; ++i) {
                std::size_t seen = 0;
                for (char c : copy.view()) seen += c == ' ';
                ASSERT_EQ(seen, spaces);
            }
        });
        for (int i = 0; i < 500; ++i) text.append("a ");
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(text.size(), 6u + 4 * 1000);
}

}  // namespace
