#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "documents/kept_copies.h"
#include "test_support/file_size_limit.h"
#include "test_support/temp_dir.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

TEST(KeptCopies, names_hash_the_exact_path_bytes_with_fnv1a) {
    // The published test vectors of the 64-bit FNV-1a.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
    EXPECT_EQ(KeptCopies::file_name("/w/a.txt"), fmt::format("{:016x}.txt", fnv1a_64("/w/a.txt")));
    EXPECT_NE(KeptCopies::file_name("/w/A.txt"), KeptCopies::file_name("/w/a.txt"));
    EXPECT_EQ(KeptCopies::file_name("/w/a.txt").size(), 20u);
}

TEST(KeptCopies, keep_read_and_discard_a_copy_that_belongs_to_its_path_only) {
    qm_test::TempDir dir;
    const KeptCopies kept(dir.path() / "data" / "unsaved");
    const fs::path doc = "/work/project/src/main.cpp";
    EXPECT_FALSE(kept.read(doc));
    ASSERT_TRUE(kept.keep(doc, "line one\r\nline two"));
    EXPECT_EQ(kept.read(doc), "line one\r\nline two");
    {
        std::ifstream in(kept.file_for(doc), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        EXPECT_EQ(bytes.str(), "/work/project/src/main.cpp\nline one\r\nline two");
    }
    ASSERT_TRUE(kept.keep(doc, ""));
    EXPECT_EQ(kept.read(doc), "") << "an empty text is a copy too";

    // Written under the name of another path (a shared hash), or not UTF-8, or without a line feed.
    for (std::string bytes : {std::string("/other/path\ntext"), std::string("/work/project/src/main.cpp\n\xFF"),
                              std::string("/work/project/src/main.cpp")}) {
        std::ofstream(kept.file_for(doc), std::ios::binary) << bytes;
        EXPECT_FALSE(kept.read(doc)) << bytes;
    }
    kept.discard(doc);
    EXPECT_FALSE(fs::exists(kept.file_for(doc)));
    kept.discard(doc);  // a missing copy is no error
}

// Past the size a process may write, as on a full disk, in a child so that
// the limit stays there: the copy already kept is marked older, its text and
// time as they were, until a keep succeeds again.
TEST(KeptCopies, a_keep_that_fails_marks_the_copy_there_as_older_than_the_work) {
    qm_test::TempDir dir;
    const KeptCopies kept(dir.path() / "unsaved");
    const fs::path doc = "/work/notes.md";
    ASSERT_TRUE(kept.keep(doc, "first words"));
    const auto first = kept.read_copy(doc);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->older);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const qm_test::FileSizeLimit limit(1024);
        if (!limit.set()) ::_exit(10);
        ::_exit(kept.keep(doc, std::string(64 * 1024, 'w')) ? 11 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const auto after = kept.read_copy(doc);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->older);
    EXPECT_EQ(after->text, "first words");
    EXPECT_EQ(after->kept_at, first->kept_at);
    ASSERT_TRUE(kept.keep(doc, "later words"));
    EXPECT_FALSE(kept.read_copy(doc)->older);
}

// Keeps run on other threads and may end out of the order their texts were
// read in: a keep of an earlier text that ends last neither puts that text
// back over a later one nor clears the mark a later refused keep left, nor
// brings back a copy let go after it, and it says it was passed over, so
// that nobody takes its text for the copy; a let-go that ends last leaves a
// later text's copy.
TEST(KeptCopies, a_keep_of_an_earlier_text_that_ends_last_changes_nothing_and_says_so) {
    qm_test::TempDir dir;
    const KeptCopies kept(dir.path() / "unsaved");
    const fs::path doc = "/work/notes.md";
    const KeptCopies::Ticket early = kept.ticket();
    EXPECT_EQ(kept.keep(doc, "later words", kept.ticket()), KeptAs::Written);
    EXPECT_EQ(kept.keep(doc, "earlier words", early), KeptAs::PassedOver);
    EXPECT_EQ(kept.read(doc), "later words");

    const KeptCopies::Ticket before_the_refusal = kept.ticket();
    {
        // Written in this process: no other thread of this test writes files.
        const qm_test::FileSizeLimit full(1024);
        ASSERT_TRUE(full.set());
        EXPECT_FALSE(kept.keep(doc, std::string(64 * 1024, 'w'), kept.ticket()));
    }
    EXPECT_EQ(kept.keep(doc, "words read before the refusal", before_the_refusal), KeptAs::PassedOver);
    const auto copy = kept.read_copy(doc);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text, "later words");
    EXPECT_TRUE(copy->older) << "the refused keep's mark was cleared by an earlier text";

    const KeptCopies::Ticket before_the_discard = kept.ticket();
    kept.discard(doc);
    EXPECT_EQ(kept.keep(doc, "words read before the discard", before_the_discard), KeptAs::PassedOver);
    EXPECT_FALSE(kept.read(doc)) << "a copy let go came back";
    const KeptCopies::Ticket discard_asked = kept.ticket();
    EXPECT_EQ(kept.keep(doc, "words after", kept.ticket()), KeptAs::Written);
    kept.discard(doc, discard_asked);
    EXPECT_EQ(kept.read(doc), "words after") << "a let-go asked before a later text's keep took that text";
}

}  // namespace
}  // namespace documents
