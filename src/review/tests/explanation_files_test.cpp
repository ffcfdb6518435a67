/*
 * Checks the text format of explanation files and the folder in the repository where they are
 * shared. A file is rendered, written under a free name made from its date and title, read back
 * with the others in the folder, and merged with the explanations in the store. Much of the code
 * is about what the folder reader and writer must refuse: links, folders, oversized or badly
 * encoded files. File names carry a date in local time, so the tests that compare names set the
 * time zone to UTC first.
 */
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "git/tests/git_fixture.h"
#include "review/explanation_files.h"
#include "store/projects.h"

namespace review {
namespace {

TEST(ExplanationFiles, the_format_round_trips_and_reads_leniently) {
    // The odd spacing shows what rendering tidies: the body is trimmed, white space inside the
    // author's name shrinks to single spaces, and an agent that is blank gets no line at all.
    const ExplanationFile file{
        "\n# Faster lookups\n\nIt caches.\n ", " Ann \n Lee ", " ", {{"a b.txt", "abc"}, {"c", "d"}}, -5};
    const std::string text = render_explanation_file(file);
    // The blob id stands before the path on a file line, so the first space ends the id and a path
    // such as "a b.txt" can hold spaces without quoting.
    EXPECT_EQ(text,
              "# Faster lookups\n\nIt caches.\n\n<!-- quillmarch-explanation-of\nwritten: -5\nauthor: Ann Lee\n"
              "file: abc a b.txt\nfile: d c\n-->\n");
    auto read = parse_explanation_file(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->files, file.files);
    EXPECT_EQ(read->author, "Ann Lee");
    EXPECT_EQ(read->written, -5);

    // A damaged block still counts: the closing mark may be missing, 12x is no number and gives 0,
    // the last of two agent lines wins, and a file line without a path is dropped.
    read =
        parse_explanation_file("Body\n<!-- quillmarch-explanation-of\nwritten: 12x\nagent: a\nagent: b\nfile: abc\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->written, 0);
    EXPECT_EQ(read->agent, "b");
    EXPECT_TRUE(read->files.empty());
    // What is not forgiven is a missing body or a missing block, since either leaves nothing to
    // show or nothing it could explain.
    EXPECT_FALSE(parse_explanation_file(" \n<!-- quillmarch-explanation-of\n-->"));
    EXPECT_FALSE(parse_explanation_file("No block."));
    // The block closes on its own first line here, so the line with 5 lies outside it and the time
    // stays 0.
    EXPECT_EQ(parse_explanation_file("B\n<!-- quillmarch-explanation-of -->\nwritten: 5\n")->written, 0);

    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The é, the colon and the space between the words become one dash together, and the mark at
    // the end leaves none behind.
    EXPECT_EQ(explanation_file_name("Caché: Faster lookups!", 0), "1970-01-01-cach-faster-lookups.md");
    EXPECT_EQ(explanation_file_name("???", 0), "1970-01-01-explanation.md");
    EXPECT_EQ(explanation_file_name(std::string(100, 'A'), 0), "1970-01-01-" + std::string(60, 'a') + ".md");
    // This second falls on 30 December 9999 in UTC, at 22:00:01, so the accepted range ends before
    // that year does. Past the range the name gets a date of zeros and sharing can still go on.
    EXPECT_EQ(explanation_file_name("x", 253'402'207'201), "0000-00-00-x.md");
}

class SharedExplanations : public git_test::GitTest {};

// The repository's top as the workspace model opens it.
platform::Root opened(const std::filesystem::path& folder) {
    return platform::Root::open(platform::NamedFolder::user_named(folder)).value();
}

TEST_F(SharedExplanations, shared_and_stored_explanations_cover_changes_once) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    write("a.txt", "one\n");
    commit_all();
    // The command's output may end in a line break, so only the 40 hex digits of the object id are
    // kept. With anything more the id would not equal the one in a change.
    const std::string blob_a = sh("git rev-parse HEAD:a.txt").substr(0, 40);
    const ExplanationFile shared{
        "# Tidy\n\nIn short.", "Ann", "Claude", {{"a.txt", blob_a}, {"gone.txt", std::string(deleted_blob)}}, 100};
    EXPECT_EQ(share_explanation(opened(repo), shared).value(), ".quillmarch/explanations/1970-01-01-tidy.md");
    // The same explanation shared again keeps the first file and takes the next free number, so
    // sharing does not overwrite.
    EXPECT_EQ(share_explanation(opened(repo), shared).value(), ".quillmarch/explanations/1970-01-01-tidy-2.md");
    write(".quillmarch/explanations/notes.MD", "x");
    write(".quillmarch/explanations/.md", "# X\n\n<!-- quillmarch-explanation-of\n-->");
    // Only the two shared files count. The text in notes.MD has no block, and the file named .md
    // has a good block but no name in front of its extension.
    EXPECT_EQ(read_shared_explanations(repo).size(), 2u);

    auto db = store::StoreHandle::open(temp.path() / "q.db").value();
    // This one lists the same files and blobs as the shared explanation, which makes it the twin
    // that must give way below. The other one covers a.txt alone and so stays.
    const auto same = store::add_explanation(db, repo.string(), "work", "Codex", "[]",
                                             {{"a.txt", blob_a}, {"gone.txt", std::string(deleted_blob)}});
    const auto other = store::add_explanation(db, repo.string(), "work", "Codex", "[]", {{"a.txt", blob_a}});
    ASSERT_TRUE(same && other);
    ASSERT_TRUE(store::finish_explanation(db, *same, "", "# Same files", std::nullopt));
    ASSERT_TRUE(store::finish_explanation(db, *other, "Stored", "text", std::nullopt));

    const auto entries = explanations_for_changes(db, repo, {{"a.txt", blob_a}, {".quillmarch/explanations/x.md", "e"}},
                                                  std::string("a.txt"));
    ASSERT_EQ(entries.size(), 3u) << "the stored one with the shared files gives way";
    EXPECT_EQ(entries[0].title, "Stored") << "the newest of equal cover comes first";
    EXPECT_TRUE(std::holds_alternative<SharedFileSource>(entries[1].source));
    // Sharing an explanation changes its folder too. Such paths are left out of the cover, and a
    // change with nothing else in it finds no explanation.
    EXPECT_TRUE(explanations_for_changes(db, repo, {{".quillmarch/explanations/x.md", "e"}}, std::nullopt).empty());

    // The deleted file stays fresh while absent; the changed one goes stale.
    EXPECT_TRUE(stale_files(repo, entries[1]).empty());
    write("a.txt", "two\n");
    commit_all();
    EXPECT_EQ(stale_files(repo, entries[1]), (std::vector<std::string>{"a.txt"}));
    EXPECT_FALSE(newer_explanation(db, repo, entries[1]));
    // Three explanations list gone.txt, two shared and one stored, yet two come back, which fits
    // the stored twin giving way here as well.
    EXPECT_EQ(explanations_of_file(db, repo, "gone.txt").size(), 2u);
    // The blob is empty and a.txt has changed since, so this match can rest on the path alone.
    EXPECT_TRUE(newest_explanation_of_paths(db, repo, {{"a.txt", ""}}));
}

TEST_F(SharedExplanations, shares_started_together_each_get_a_whole_file_of_their_own) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const ExplanationFile file{"# Same title\n\nWords.", "Ann", "Codex", {{"a.txt", "abc"}}, 0};
    constexpr int each = 10;
    std::vector<std::string> names[2];
    {
        // Each thread fills its own vector, so no lock is needed. Both threads are joined where
        // the block ends, and the names are read only after that.
        std::jthread first([&] {
            for (int i = 0; i < each; ++i) names[0].push_back(share_explanation(opened(repo), file).value());
        });
        std::jthread second([&] {
            for (int i = 0; i < each; ++i) names[1].push_back(share_explanation(opened(repo), file).value());
        });
    }
    std::set<std::string> all(names[0].begin(), names[0].end());
    all.insert(names[1].begin(), names[1].end());
    EXPECT_EQ(all.size(), 2u * each) << "no name was taken twice";
    EXPECT_TRUE(all.contains(".quillmarch/explanations/1970-01-01-same-title.md"));
    const auto read = read_shared_explanations(repo);
    ASSERT_EQ(read.size(), 2u * each) << "and nothing but the shared files is left";
    // The comparison is with the file as it reads after one round trip, because rendering may tidy
    // the text. A half-written file would fail to parse or differ here.
    for (const SharedExplanation& shared : read)
        EXPECT_EQ(shared.file, parse_explanation_file(render_explanation_file(file)));

    // A folder of that name is in use as much as a file.
    std::filesystem::create_directories(repo / ".quillmarch/explanations/1970-01-02-x.md");
    // 86,400 seconds are one day after the epoch, hence the second of January, the date the folder
    // above already uses.
    EXPECT_EQ(share_explanation(opened(repo), {"# X\n", "", "", {}, 86'400}).value(),
              ".quillmarch/explanations/1970-01-02-x-2.md");
    std::filesystem::permissions(repo / ".quillmarch/explanations",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The superuser can write in spite of the permission bits, and then there is no refusal to
    // check.
    if (::access((repo / ".quillmarch/explanations").c_str(), W_OK) != 0) {
        auto refused = share_explanation(opened(repo), file);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().with_causes(), "writing 1970-01-01-same-title.md: Permission denied");
    }
    // Write permission comes back before the test ends, or the files in the folder could not be
    // deleted with the temporary directory.
    std::filesystem::permissions(repo / ".quillmarch/explanations", std::filesystem::perms::owner_all);
}

// A cloned repository or an agent links the folder out of it: sharing is
// refused with a sentence and nothing is written outside.
TEST_F(SharedExplanations, sharing_never_writes_through_a_folder_linked_out) {
    const std::filesystem::path outside = temp.mkdir("away");
    std::filesystem::create_directories(repo / ".quillmarch");
    std::filesystem::create_directory_symlink(outside, repo / ".quillmarch/explanations");
    auto refused = share_explanation(opened(repo), {"# X\n", "", "", {}, 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().with_causes(), "making " + (repo / ".quillmarch/explanations").string() + ": The path " +
                                                 (repo / ".quillmarch/explanations").string() + " leads outside " +
                                                 repo.string() + ".");
    // The refusal alone would not prove this, as a file could have been made before the error was
    // noticed.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(SharedExplanations, the_folder_reader_takes_only_small_regular_text_files_of_the_repository) {
    const std::filesystem::path folder = repo / ".quillmarch/explanations";
    const std::string good = "# Good\n\nWords.\n\n<!-- quillmarch-explanation-of\nwritten: 1\n-->\n";
    auto put = [&](const std::string& name, const std::string& text) {
        write(".quillmarch/explanations/" + name, text);
    };
    put("good.md", good);
    // The first comment begins like the marker but goes on with an s, so it must stay part of the
    // body. A search for the bare prefix would cut the text there.
    put("near-marker.md",
        "# Near\n\n<!-- quillmarch-explanations -->\nstays words\n\n<!-- quillmarch-explanation-of\n-->\n");
    // C3 opens a two-byte character and needs a byte from 80 to BF after it, which 28 is not.
    put("invalid.md", "# Bad \xC3\x28 bytes\n\n<!-- quillmarch-explanation-of\n-->\n");
    // C0 AF spells a slash in two bytes where one is enough. UTF-8 forbids such overlong forms, so
    // a strict check refuses it.
    put("overlong.md", "# Bad \xC0\xAF\n\n<!-- quillmarch-explanation-of\n-->\n");
    std::string big = good;
    // The limit is 1,048,576 bytes, counted inclusively: this file is one byte over and the next
    // one exactly fits. The padding is spaces after the block, so size is all that sets them
    // apart.
    big.resize(1'048'577, ' ');
    put("big.md", big);
    std::string just = good;
    just.resize(1'048'576, ' ');
    put("just-fits.md", just);
    {
        const int fd = ::open((folder / "sparse.md").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // This gives the file a length of 2 GiB without writing that much to disk.
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
        ::close(fd);
    }
    const std::filesystem::path outside = temp.mkdir("outside");
    write_file(outside / "secret.md", good);
    // The text behind the link is good and would be taken from a plain file, so being a link is
    // what keeps it out.
    std::filesystem::create_symlink(outside / "secret.md", folder / "link.md");
    std::filesystem::create_directory_symlink(outside, folder / "linked-folder.md");
    std::filesystem::create_directories(folder / "x.md");

    std::set<std::string> taken;
    for (const SharedExplanation& shared : read_shared_explanations(repo)) taken.insert(shared.path);
    EXPECT_EQ(taken, (std::set<std::string>{".quillmarch/explanations/good.md", ".quillmarch/explanations/just-fits.md",
                                            ".quillmarch/explanations/near-marker.md"}));
    const auto near = parse_explanation_file(read(".quillmarch/explanations/near-marker.md"));
    ASSERT_TRUE(near);
    EXPECT_EQ(near->body, "# Near\n\n<!-- quillmarch-explanations -->\nstays words");

    // No more than 500 entries are looked at.
    std::filesystem::remove_all(folder);
    for (int i = 0; i < 501; ++i) put(fmt::format("many-{:03}.md", i), good);
    EXPECT_EQ(read_shared_explanations(repo).size(), 500u);
}

TEST_F(SharedExplanations, a_folder_that_is_a_link_or_leads_out_of_the_repository_holds_none) {
    const std::string good = "# Good\n\nWords.\n\n<!-- quillmarch-explanation-of\nwritten: 1\n-->\n";
    const std::filesystem::path outside = temp.mkdir("outside");
    // The same good file lies at both depths, because the first case links the tool folder and the
    // second the folder inside it. Each link thus leads to a file that would be read if links were
    // followed.
    write_file(outside / "explanations/good.md", good);
    write_file(outside / "good.md", good);
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"the tool folder is a link",
         [&](const std::filesystem::path& r) {
             std::filesystem::create_directory_symlink(outside, r / ".quillmarch");
         }},
        {"the explanations folder is a link",
         [&](const std::filesystem::path& r) {
             std::filesystem::create_directories(r / ".quillmarch");
             std::filesystem::create_directory_symlink(outside, r / ".quillmarch/explanations");
         }},
        {"a link inside the repository to its own folder",
         [&](const std::filesystem::path& r) {
             write_file(r / "real/good.md", good);
             std::filesystem::create_directories(r / ".quillmarch");
             // The target is inside the repository, and still the folder counts as empty: being a
             // link is enough.
             std::filesystem::create_directory_symlink(r / "real", r / ".quillmarch/explanations");
         }},
    };
    for (const Case& c : cases) {
        // The position in the table names the folder, r0 to r2, so the links of one case do not
        // meet those of another.
        const std::filesystem::path r = temp.mkdir(fmt::format("r{}", &c - cases));
        c.make(r);
        EXPECT_TRUE(read_shared_explanations(r).empty()) << c.what;
    }
}

TEST_F(SharedExplanations, code_naming_a_file_of_the_repository_links_to_it) {
    write("src/cache.cpp", "x\n");
    std::filesystem::create_directories(repo / "src/dir.d");
    struct Case {
        const char* what;
        std::string text;
        std::string linked;
    };
    // A reference becomes a link only when it names an existing regular file in the repository.
    // The line number follows a colon in the text but a # in the target. Code in a fence is left
    // alone, and a fence of four backticks is closed by four, not by the three inside it.
    const Case cases[] = {
        {"a file with a line", "See `src/cache.cpp:12` now.",
         "See [`src/cache.cpp:12`](quillmarch-file:src/cache.cpp#12) now."},
        {"a file alone", "`src/cache.cpp`", "[`src/cache.cpp`](quillmarch-file:src/cache.cpp)"},
        {"a missing file", "`src/gone.cpp:3`", "`src/gone.cpp:3`"},
        {"a folder", "`src/dir.d`", "`src/dir.d`"},
        {"already a link's text", "[`src/cache.cpp`](x)", "[`src/cache.cpp`](x)"},
        {"a span left open", "a `src/cache.cpp", "a `src/cache.cpp"},
        {"a path out of the repository", "`../cache.cpp`", "`../cache.cpp`"},
        {"inside a fence", "```\n`src/cache.cpp`\n```\n", "```\n`src/cache.cpp`\n```\n"},
        {"a longer fence is not closed by a shorter one", "````\n```\n`src/cache.cpp`\n````\n`src/cache.cpp`",
         "````\n```\n`src/cache.cpp`\n````\n[`src/cache.cpp`](quillmarch-file:src/cache.cpp)"},
    };
    for (const Case& c : cases) EXPECT_EQ(link_code_references(repo, c.text), c.linked) << c.what;
}

}  // namespace
}  // namespace review
