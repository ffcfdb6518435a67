/*
 * Feeds the git library's parsers hand-written text in the shapes git prints, with no repository
 * and no git process, and compares the results field by field. Several inputs mix good records
 * with broken ones, to show that a bad record is skipped or gets a default value while its
 * neighbours are still read. NUL-separated input is written as a std::string literal with the `s`
 * suffix, since a plain literal would end at its first NUL. Such literals are broken wherever a
 * digit follows \0, because the digit would become part of the octal escape.
 */
#include <gtest/gtest.h>

#include "git/blame.h"
#include "git/branches.h"
#include "git/conflicts.h"
#include "git/diff.h"
#include "git/log.h"
#include "git/names.h"
#include "git/stash.h"
#include "git/status.h"

namespace {

using namespace std::string_literals;
using git::StatusKind;

// One output holds every kind of entry, so the test also shows that reading one does not swallow
// the next.
TEST(StatusV2, headers_and_entries_are_read_with_the_rename_source_dropped) {
    std::string output =
        "# branch.oid 0123456789abcdef\0# branch.head main\0# branch.upstream origin/main\0# branch.ab +3 -1\0"
        "1 A. N... 000000 100644 100644 0 1 added.txt\0"
        "1 D. N... 100644 000000 000000 1 0 staged delete.txt\0"
        "1 .D N... 100644 100644 000000 1 1 worktree delete.txt\0"
        "1 MD N... 100644 100644 000000 1 1 both.txt\0"
        "1 .M N... 100644 100644 100644 1 1 with  two spaces.txt\0"
        "2 R. N... 100644 100644 100644 1 1 R100 new.txt\0old.txt\0"
        "2 C. N... 100644 100644 100644 1 1 C75 copy.txt\0source.txt\0"
        "u UU N... 100644 100644 100644 100644 1 2 3 conflict.txt\0"
        "? build/\0?noSpace\0xy bad\0"
        // A save's temporary file is no change of the user's; a file of an
        // earlier version's temporary shape may be.
        "? src/.main.c.0123456789abcdef.4242.quillmarch\0? src/backup.tmp-4242-1\0"s;
    git::RepoStatus status = git::read_status_v2(output);
    EXPECT_EQ(status.head, "main");
    // The id is cut to its first 8 digits.
    EXPECT_EQ(status.oid, "01234567");
    EXPECT_EQ(status.upstream, "origin/main");
    EXPECT_EQ(status.ahead, 3u);
    EXPECT_EQ(status.behind, 1u);
    // A path is staged when the first of its two status letters is not a dot: A., D., MD, R. and
    // C. count, .D and .M do not.
    EXPECT_EQ(status.staged,
              (std::vector<std::string>{"added.txt", "staged delete.txt", "both.txt", "new.txt", "copy.txt"}));
    EXPECT_EQ(status.conflicted, std::vector<std::string>{"conflict.txt"});
    // Each path gets one kind. "MD", changed in the index and deleted on disk, shows as Deleted,
    // and a copy shows as Renamed. old.txt and source.txt are the second field of their entries
    // and must not become entries; "build/" loses its slash; "?noSpace" and "xy bad" are skipped.
    EXPECT_EQ(status.entries, (std::vector<git::StatusEntry>{{"added.txt", StatusKind::Added},
                                                             {"staged delete.txt", StatusKind::Deleted},
                                                             {"worktree delete.txt", StatusKind::Deleted},
                                                             {"both.txt", StatusKind::Deleted},
                                                             {"with  two spaces.txt", StatusKind::Modified},
                                                             {"new.txt", StatusKind::Renamed},
                                                             {"copy.txt", StatusKind::Renamed},
                                                             {"conflict.txt", StatusKind::Conflicted},
                                                             {"build", StatusKind::Untracked},
                                                             {"src/backup.tmp-4242-1", StatusKind::Untracked}}));
}

TEST(StatusV2, branch_headers_of_special_states) {
    struct Case {
        std::string output;
        std::optional<std::string> head, oid;
        std::uint32_t ahead, behind;
    };
    // "(initial)" is no id and "(detached)" no branch name. The two counts are read apart: "+x"
    // gives 0 while the "-1" beside it still gives 1. Extra signs are passed over, so "++4" is 4,
    // and 99999999999 does not fit in 32 bits and becomes 0.
    const Case cases[] = {
        {"# branch.oid (initial)\0# branch.head main\0"s, "main", std::nullopt, 0, 0},
        {"# branch.oid abcdef0123456789\0# branch.head (detached)\0"s, std::nullopt, "abcdef01", 0, 0},
        {"# branch.ab +x -1\0"s, std::nullopt, std::nullopt, 0, 1},
        {"# branch.ab ++4 -99999999999\0"s, std::nullopt, std::nullopt, 4, 0},
        {""s, std::nullopt, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        auto status = git::read_status_v2(c.output);
        EXPECT_EQ(status.head, c.head);
        EXPECT_EQ(status.oid, c.oid);
        EXPECT_EQ(status.ahead, c.ahead);
        EXPECT_EQ(status.behind, c.behind);
    }
}

TEST(UnifiedDiff, files_hunks_and_headers_are_kept_exactly) {
    // Six files, each with a different shape: two hunks with mixed line ends, a deletion, a
    // binary, a mode change, a rename and a new file. The commit lines before the first "diff
    // --git" belong to none of them.
    std::string text =
        "commit abc\nAuthor: someone\n\n"
        "diff --git a/docs/read me.md b/docs/read me.md\nindex 1..2 100644\n--- a/docs/read me.md\t\n"
        "+++ b/docs/read me.md\t\n@@ -1,2 +1,2 @@ heading\n-old\r\n+new\r\n\n context\n"
        "@@ -9 +9 @@\n-x\n\\ No newline at end of file\n+y\n\\ No newline at end of file\n"
        "diff --git a/gone.txt b/gone.txt\ndeleted file mode 100644\n--- a/gone.txt\n+++ /dev/null\n@@ -1 +0,0 "
        "@@\n-bye\n"
        "diff --git a/img.png b/img.png\nindex 1..2 100644\nBinary files a/img.png and b/img.png differ\n"
        "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n"
        "diff --git a/old name b/new name\nsimilarity index 90%\nrename from old name\nrename to new name\n"
        "diff --git a/new.txt b/new.txt\nnew file mode 100644\nrename from x\n@@ -0,0 +1 @@\n+last";
    auto files = git::parse_unified_diff(text);
    ASSERT_EQ(files.size(), 6u);
    // The tab that ends the ---/+++ lines of a name with spaces is not part of the path.
    EXPECT_EQ(files[0].path, "docs/read me.md");
    ASSERT_EQ(files[0].hunks.size(), 2u);
    EXPECT_EQ(files[0].hunks[0].header, "@@ -1,2 +1,2 @@ heading");
    // `lines` is for showing and drops the line ends, "\r\n" included; `text` keeps the bytes,
    // since a patch has to match the file exactly. An entirely empty line stays in its place in
    // both.
    EXPECT_EQ(files[0].hunks[0].lines, (std::vector<std::string>{"-old", "+new", "", " context"}));
    EXPECT_EQ(files[0].hunks[0].text, "-old\r\n+new\r\n\n context\n");
    // The "No newline" remark stays a line of the hunk, here right after "-x", because a patch
    // without it would describe other content.
    EXPECT_EQ(files[0].hunks[1].lines[1], "\\ No newline at end of file");
    EXPECT_EQ(files[1].path, "gone.txt");
    EXPECT_EQ(git::diff_change_kind(files[1]), git::DiffKind::Deleted);
    EXPECT_TRUE(files[2].binary);
    EXPECT_TRUE(files[2].hunks.empty());
    // A binary file has no hunks, so git's remark about it is kept in the header.
    EXPECT_NE(files[2].header.find("Binary files a/img.png"), std::string::npos);
    // A mode change alone has no hunks and no line that marks an addition, deletion or rename, so
    // it counts as Modified.
    EXPECT_EQ(git::diff_change_kind(files[3]), git::DiffKind::Modified);
    EXPECT_EQ(files[4].path, "new name");
    EXPECT_EQ(git::diff_change_kind(files[4]), git::DiffKind::Renamed);
    // The last file has both a "new file mode" and a "rename from" line; the new file wins.
    EXPECT_EQ(git::diff_change_kind(files[5]), git::DiffKind::Added);
    // The input stops without a line end, and one is added so that the last line is complete.
    EXPECT_EQ(files[5].hunks[0].text, "+last\n");

    // The file has hunks 0 and 1, so 2 is one past the end and gives nothing.
    EXPECT_EQ(git::hunk_patch(files[0], 2), std::nullopt);
    // A patch is the file's whole header followed by the one hunk asked for, byte for byte; the
    // second hunk is left out.
    EXPECT_EQ(git::hunk_patch(files[0], 0),
              "diff --git a/docs/read me.md b/docs/read me.md\nindex 1..2 100644\n--- a/docs/read me.md\t\n"
              "+++ b/docs/read me.md\t\n@@ -1,2 +1,2 @@ heading\n-old\r\n+new\r\n\n context\n");
    EXPECT_TRUE(git::parse_unified_diff("no diff here\n").empty());
}

TEST(UnifiedDiff, an_unmerged_file_is_listed_and_keeps_its_lines_from_the_file_before_it) {
    // A "diff --cc" header has a single name without a/ or b/, and its hunk header has three @
    // signs. Not recognised as the start of a file, its lines would run on into the hunk of a.txt.
    std::string text =
        "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-a\n+b\n"
        "diff --cc both name.txt\nindex 1,2..0\n--- a/both name.txt\n+++ b/both name.txt\n"
        "@@@ -1,1 -1,1 +1,5 @@@\n++<<<<<<< HEAD\n +ours\n++=======\n+ theirs\n++>>>>>>> side\n";
    auto files = git::parse_unified_diff(text);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].hunks[0].text, "-a\n+b\n");
    EXPECT_FALSE(files[0].conflicted);
    EXPECT_EQ(files[1].path, "both name.txt");
    EXPECT_TRUE(files[1].conflicted);
    EXPECT_EQ(git::diff_change_kind(files[1]), git::DiffKind::Conflicted);
    EXPECT_EQ(git::kind_letter(git::DiffKind::Conflicted), "U");
    ASSERT_EQ(files[1].hunks.size(), 1u);
    // A combined hunk has a prefix of two characters on each line; all five lines, the conflict
    // markers among them, are kept for showing.
    EXPECT_EQ(files[1].hunks[0].lines.size(), 5u);
    // Git cannot apply a combined hunk, so none is offered.
    EXPECT_EQ(git::hunk_patch(files[1], 0), std::nullopt);
}

TEST(UnifiedDiff, names_git_quotes_are_read_back_byte_for_byte) {
    struct Case {
        std::string header;
        std::string path;
    };
    // Git puts a name with special bytes in quotes and escapes it as C does: \303\251 are the
    // octal bytes C3 A9, "é" in UTF-8. Without quotes a backslash is an ordinary character, so
    // back\slash stays as it is. Only the first case has ---/+++ lines; in the others the header
    // is the one place with the name.
    const Case cases[] = {
        {"diff --git \"a/x\\ny.txt\" \"b/x\\ny.txt\"\n--- \"a/x\\ny.txt\"\n+++ \"b/x\\ny.txt\"\n", "x\ny.txt"},
        {"diff --git \"a/t\\tq\\\"\\\\.txt\" \"b/t\\tq\\\"\\\\.txt\"\n", "t\tq\"\\.txt"},
        {"diff --git \"a/\\303\\251\" \"b/\\303\\251\"\n", "\xc3\xa9"},
        {"diff --git a/back\\slash b/back\\slash\n", "back\\slash"},
        {"diff --cc \"both\\nname\"\n", "both\nname"},
    };
    for (const Case& c : cases) {
        auto files = git::parse_unified_diff(c.header + "@@ -1 +1 @@\n-a\n+b\n");
        ASSERT_EQ(files.size(), 1u) << c.header;
        EXPECT_EQ(files[0].path, c.path) << c.header;
    }
}

TEST(Conflicts, blocks_are_cut_out_and_written_back) {
    // Two whole blocks and two things that only look like one: the first block has a base part and
    // some \r\n line ends, the second has neither a base nor a label on its first marker. Then
    // come a line of eight "<" and a block that is never closed.
    std::string text =
        "top\n<<<<<<< ours\r\nmine\r\n||||||| base\nold\n=======\ntheirs\n>>>>>>> theirs\n"
        "<<<<<<<\na\n=======\nb\n>>>>>>> x\n<<<<<<<< not a marker\n<<<<<<< open\nnever closed\n";
    auto segments = git::parse_conflicts(text);
    auto blocks = git::conflict_blocks(segments);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].ours_label, "ours");
    EXPECT_EQ(blocks[0].ours, "mine\r\n");
    EXPECT_EQ(blocks[0].base, "old\n");
    EXPECT_EQ(blocks[0].base_label, "base");
    EXPECT_EQ(blocks[1].ours_label, "");
    // No base part is different from an empty one, so it comes back as nothing and not as "".
    EXPECT_EQ(blocks[1].base, std::nullopt);
    // "top", two blocks and two pieces of text make 5. Blocks that touch have no empty text
    // between them, and the unclosed block is a piece of its own, kept as plain text so that
    // nothing of the file is lost.
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(std::get<std::string>(segments[3]), "<<<<<<<< not a marker\n");
    EXPECT_EQ(std::get<std::string>(segments[4]), "<<<<<<< open\nnever closed\n");

    using R = git::ConflictResolution;
    // Resolutions go with the blocks in order. Nothing leaves block one open, with markers that
    // end in a plain newline while "mine\r\n" keeps its own; Theirs reduces block two to "b".
    EXPECT_EQ(git::resolve_conflicts(segments, {std::nullopt, R{R::Kind::Theirs, ""}}),
              "top\n<<<<<<< ours\nmine\r\n||||||| base\nold\n=======\ntheirs\n>>>>>>> theirs\nb\n"
              "<<<<<<<< not a marker\n<<<<<<< open\nnever closed\n");
    // Both writes our side and then theirs, without the base; Custom puts the given text in the
    // block's place.
    EXPECT_EQ(git::resolve_conflicts(segments, {R{R::Kind::Both, ""}, R{R::Kind::Custom, "c\n"}}),
              "top\nmine\r\ntheirs\nc\n<<<<<<<< not a marker\n<<<<<<< open\nnever closed\n");
    // A marker must be followed by a space or the end of the line. "<<<<<<<x" is ordinary text,
    // while a bare space gives a marker with an empty label, which is not the same as no marker.
    EXPECT_EQ(git::conflict_marker("<<<<<<<x", '<'), std::nullopt);
    EXPECT_EQ(git::conflict_marker("<<<<<<< ", '<'), "");
    EXPECT_TRUE(git::parse_conflicts("").empty());
}

// Makes a commit with nothing but a hash and parents, for the graph tests below; the other fields
// keep their defaults.
git::LogCommit commit(std::string hash, std::vector<std::string> parents) {
    git::LogCommit c;
    c.hash = std::move(hash);
    c.parents = std::move(parents);
    return c;
}

TEST(Log, records_and_refs_are_read) {
    // A record has seven fields: hash, parents, name, mail, time, subject and refs. The third has
    // an empty hash and the last breaks off after two fields, so two of the four remain.
    std::string output =
        "aaa\0bbb ccc\0Ann\0ann@x\0"
        "1700000000\0Merge\0HEAD -> main, origin/main, tag: v1\0"
        "bbb\0\0Bo\0bo@x\0nope\0Root\0\0"
        "\0\0X\0x@y\0"
        "1\0no hash\0\0"
        "short\0only\0"s;
    auto commits = git::parse_log(output);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].parents, (std::vector<std::string>{"bbb", "ccc"}));
    EXPECT_EQ(commits[0].refs, (std::vector<std::string>{"HEAD -> main", "origin/main", "tag: v1"}));
    EXPECT_EQ(commits[0].author_time, 1700000000);
    EXPECT_TRUE(commits[1].parents.empty());
    EXPECT_TRUE(commits[1].refs.empty());
    // "nope" is no number, so the time becomes 0, but the commit itself is kept.
    EXPECT_EQ(commits[1].author_time, 0);
    EXPECT_TRUE(git::parse_log("").empty());
}

TEST(Log, graph_lanes_follow_merges_and_branch_tips) {
    // M takes column 0 and sends its parents down lanes 0 (A) and 1 (B). B then sits in column 1
    // while lane 0 passes beside it, and since A is already awaited there, B's line joins lane 0
    // instead of opening another. By A only one lane is left, so the width falls from 2 to 1.
    auto merge = git::graph_rows({commit("M", {"A", "B"}), commit("B", {"A"}), commit("A", {})});
    ASSERT_EQ(merge.size(), 3u);
    EXPECT_EQ(merge[0], (git::GraphRow{0, false, {}, {}, {0, 1}, 2}));
    EXPECT_EQ(merge[1], (git::GraphRow{1, true, {}, {0}, {0}, 2}));
    EXPECT_EQ(merge[2], (git::GraphRow{0, true, {}, {}, {}, 1}));

    // Two tips with one parent: X leaves lane 0 waiting for C. Y has no child above it, so it
    // starts in column 1 with nothing incoming, and its line joins lane 0.
    auto tips = git::graph_rows({commit("X", {"C"}), commit("Y", {"C"}), commit("C", {})});
    EXPECT_EQ(tips[1], (git::GraphRow{1, false, {}, {0}, {0}, 2}));
    EXPECT_EQ(tips[2], (git::GraphRow{0, true, {}, {}, {}, 1}));

    auto linear = git::graph_rows({commit("3", {"2"}), commit("2", {"1"}), commit("1", {})});
    for (std::size_t i = 0; i < linear.size(); ++i) {
        EXPECT_EQ(linear[i].column, 0u);
        // Only the first row has no line coming from above.
        EXPECT_EQ(linear[i].incoming, i > 0);
        EXPECT_EQ(linear[i].width, 1u);
    }
}

TEST(Blame, authors_carry_to_later_lines_of_the_same_commit) {
    std::string first(40, 'a'), second(40, 'b');
    // Git gives a commit's details only the first time it appears. The third block is just the id
    // and the text, so its author, summary and time have to be remembered from the first.
    std::string output = first + " 1 1 1\nauthor Ann\nauthor-time 100\nsummary First\nfilename f\n\tline one\n" +
                         second + " 2 2 1\nauthor Bo\nsummary Second\n\tline two\n" + first + " 3 3 1\n\tline three\n";
    auto rows = git::read_blame(output);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (git::BlameLine{"aaaaaaaa", "Ann", "First", 100}));
    EXPECT_EQ(rows[1].author, "Bo");
    // The name in the output wins over the one asked for, because the line may come from a file
    // that was called something else then.
    auto origin = git::read_line_origin(first + " 1 1 1\nauthor Ann\nfilename moved.txt\n\tthe text\n", "asked.txt");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->commit, first);
    EXPECT_EQ(origin->filename, "moved.txt");
    EXPECT_EQ(origin->text, "the text");
    // A SHA-256 repository writes 64 digits; nothing else is an id.
    for (std::size_t length : {39u, 41u, 63u, 65u})
        EXPECT_EQ(git::read_line_origin(std::string(length, 'c') + " 1 1 1\n\tx\n", "p"), std::nullopt) << length;
    EXPECT_EQ(git::read_line_origin(std::string(64, 'c') + " 1 1 1\n\tx\n", "p")->commit, std::string(64, 'c'));
    // Capital hex digits make an id as well.
    EXPECT_EQ(git::read_blame(std::string(64, 'C') + " 1 1 1\nauthor Ann\n\tx\n").front().author, "Ann");
    // The length counts as much as the zeros: 64 is the length of an id, 41 is not.
    EXPECT_TRUE(git::is_null_object_id(std::string(64, '0')));
    EXPECT_FALSE(git::is_null_object_id(std::string(41, '0')));
}

TEST(Branches, the_list_puts_local_branches_first_and_reads_track_counts) {
    // A line has eight fields: full name, target of a symbolic ref, short name, "*" for the
    // current branch, upstream, counts, time and subject.
    std::string output =
        "refs/remotes/origin/HEAD\0refs/remotes/origin/main\0origin/HEAD\0 \0\0\0"
        "5\0alias\n"
        "refs/remotes/origin/new\0\0origin/new\0 \0\0\0"
        "9\0newest\n"
        "refs/heads/main\0\0main\0*\0origin/main\0[ahead 3, behind 12]\0"
        "8\0subject\n"
        "refs/heads/gone\0\0gone\0 \0origin/gone\0[gone]\0bad\n"
        "refs/heads/behind\0\0behind\0 \0origin/b\0[behind 2]\0"
        "7\0s\n"
        "refs/heads/short\0\0short\0 \0\n"
        "refs/heads/release/HEAD\0\0release/HEAD\0 \0\0\0"
        "1\0r\n"s;
    auto rows = git::read_branch_list(output);
    // Seven lines give five rows: origin/HEAD goes because it has a symbolic target, "short"
    // because it breaks off too early. The local branches keep their order, and origin/new comes
    // after them although it was listed earlier with the newest time.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (git::BranchInfo{"main", "subject", "origin/main", 3, 12, 8, false, true}));
    // This line ends after "bad", one field short, and is still kept: the time becomes 0 and the
    // subject stays empty. "[gone]" holds no counts, so both are 0.
    EXPECT_EQ(rows[1], (git::BranchInfo{"gone", "", "origin/gone", 0, 0, 0, false, false}));
    EXPECT_EQ(rows[2].behind, 2u);
    EXPECT_EQ(rows[3].name, "release/HEAD") << "a local branch of that name is no alias";
    EXPECT_EQ(rows[4].name, "origin/new");
    EXPECT_TRUE(rows[4].is_remote);
}

TEST(Branches, remote_urls_give_host_owner_and_name) {
    struct Case {
        std::string url;
        std::optional<git::RemoteRepo> parsed;
    };
    // User names are dropped and the host is put in lower case. A web port stays unless it is the
    // scheme's default, so 8443 is kept and 443 is not; the ssh port 2222 is left out. The last
    // part of the path is the name and what comes before it the owner, "group/sub" included.
    // Closing slashes, outer blanks and repeated ".git" endings go. Without a host, an owner and a
    // name there is no answer.
    const Case cases[] = {
        {"https://me@Git.Example.COM:8443/team/tool.git/", git::RemoteRepo{"git.example.com:8443", "team", "tool"}},
        {"http://ghe:8080/team/tool", git::RemoteRepo{"ghe:8080", "team", "tool"}},
        {"https://ghe:443/team/tool", git::RemoteRepo{"ghe", "team", "tool"}},
        {"ssh://git@ghe:2222/team/tool.git", git::RemoteRepo{"ghe", "team", "tool"}},
        {"git@host.org:group/sub/tool.git", git::RemoteRepo{"host.org", "group/sub", "tool"}},
        {" ssh://host/a/tool.git.git ", git::RemoteRepo{"host", "a", "tool"}},
        {"https://host", std::nullopt},
        {"/srv/repos/tool", std::nullopt},
        {"host:tool", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(git::parse_remote_url(c.url), c.parsed) << c.url;
}

TEST(Stashes, list_entries_are_read_and_bad_names_skipped) {
    // An entry has five fields ended by NUL: name, hash, time, message and encoding. The message
    // may hold newlines, so "stash@{9}" on its second line must not start a new entry.
    std::string output =
        "stash@{0}\0abc\0"
        "100\0On main: work\nstash@{9}\0\0"
        "stash@{}\0x\0"
        "1\0m\0\0stash@{-1}\0x\0"
        "1\0m\0\0"
        "stash@{+3}\0def\0zz\0msg\0\0stash@{4}\0ghi\0"
        "5\0\0\0"
        "stash@{5}\0jkl\0"
        "6\0caf\xe9\0ISO-8859-1\0"
        "stash@{6}\0mno\0"
        "7\0caf\xe9\0\0"s;
    auto entries = git::read_stash_list(output);
    // Seven entries go in and five come out: "stash@{}" has no number and "stash@{-1}" a negative
    // one.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], (git::StashEntry{0, "abc", 100, "On main: work\nstash@{9}"}));
    // "+3" is read as 3, and the unreadable time "zz" becomes 0 without costing the entry.
    EXPECT_EQ(entries[1], (git::StashEntry{3, "def", 0, "msg"}));
    EXPECT_EQ(entries[2], (git::StashEntry{4, "ghi", 5, ""}));
    // Byte E9 is "é" in ISO-8859-1, which is C3 A9 in UTF-8. With no encoding named, a lone E9 is
    // not valid UTF-8 and becomes EF BF BD, the replacement character.
    EXPECT_EQ(entries[3].message, "caf\xC3\xA9") << "in the encoding its commit names";
    EXPECT_EQ(entries[4].message, "caf\xEF\xBF\xBD") << "bytes of no encoding named are replaced, never passed on";
}

}  // namespace
