/*
 * Runs list_archive on zip, tar and gzip files that git, tar, gzip, zip and Python make in a
 * temporary folder, and checks the rows, columns and notes it returns. One fixture builds a
 * repository's archives before each of its tests, which then list, cut or mutate them. The other
 * has each test make its own archives and skips where the tools it checks for are absent; most
 * listings there are held against bsdtar's. A whole archive must come back without a note, a
 * partly readable one with a note, and an unreadable one as an error.
 */
#include <cstdlib>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "documents/viewers/archive_listing.h"
#include "gui/testing/test_window.h"
#include "test_support/mutations.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so every test starts from freshly made archives
// and may add or damage files freely.
struct ArchiveListing : ::testing::Test {
    qm_test::TempDir dir;
    // 128 bytes in all, and the part after the slash alone is 124, so it fits neither a tar
    // header's 100-byte name field nor a split at the slash. That forces git to write a pax header
    // for it.
    const std::string long_name = "src/" + std::string(120, 'n') + ".txt";

    ArchiveListing() {
        // 1536 bytes are 1.5 times 1024, which the listings must show as "1.5 KB".
        dir.write("repo/src/main.rs", std::string(1536, 'x'));
        dir.write("repo/" + long_name, "long\n");
        // The author is given on the command line so the commit works on a machine with no git
        // identity. The upper-case ending of the third archive checks that the kind is recognised
        // whatever the case.
        run("cd repo && git init -q && git add . && git -c user.name=t -c user.email=t@t commit -qm one && "
            "git archive --format=zip -o ../a.zip HEAD && git archive --format=tar -o ../a.tar HEAD && "
            "git archive --format=tar.gz -o ../backup.TAR.GZ HEAD");
        // 3000 / 1024 is 2.93, shown as "2.9 KB".
        dir.write("notes.TXT", std::string(3000, 'a'));
        run("gzip -k notes.TXT");
    }
    // ASSERT needs a function returning void, hence this helper. When it fails inside the
    // constructor, the constructor itself goes on, but GoogleTest then skips the test body.
    void run(const std::string& command) {
        ASSERT_EQ(std::system(("cd " + dir.path().string() + " && " + command).c_str()), 0) << command;
    }
    // The name is the first cell in both column layouts; at() throws on a row without cells rather
    // than reading past its end.
    static std::vector<std::string> names(const ArchiveTable& table) {
        std::vector<std::string> out;
        for (const auto& row : table.rows) out.push_back(row.at(0));
        return out;
    }
};

TEST_F(ArchiveListing, zip_tar_and_gzip_are_listed_from_their_own_records) {
    auto zip = list_archive(dir.path() / "a.zip");
    ASSERT_TRUE(zip) << zip.error().with_causes();
    EXPECT_EQ(zip->columns, (std::vector<std::string>{"Name", "Size", "Packed", "Modified"}));
    // Fatal on a mismatch, because the lines below index rows 0 and 1.
    ASSERT_EQ(names(*zip), (std::vector<std::string>{"src/", "src/main.rs", long_name}));
    EXPECT_EQ(zip->rows[0][1], "folder");
    EXPECT_EQ(zip->rows[1][1], "1.5 KB");
    // The commit is made while the test runs, so only the shape of the time can be checked, not
    // its value.
    EXPECT_TRUE(std::regex_match(zip->rows[1][3], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << zip->rows[1][3];
    EXPECT_FALSE(zip->note);

    // The long name comes from its pax header; the global one makes no row.
    for (const char* name : {"a.tar", "backup.TAR.GZ"}) {
        // The plain and the compressed tar must give the same two columns and the same rows.
        auto tar = list_archive(dir.path() / name);
        ASSERT_TRUE(tar) << name << ": " << tar.error().with_causes();
        EXPECT_EQ(tar->columns, (std::vector<std::string>{"Name", "Size"})) << name;
        EXPECT_EQ(names(*tar), (std::vector<std::string>{"src/", "src/main.rs", long_name})) << name;
        EXPECT_EQ(tar->rows[0][1], "folder") << name;
        EXPECT_EQ(tar->rows[1][1], "1.5 KB") << name;
    }

    auto gz = list_archive(dir.path() / "notes.TXT.gz");
    ASSERT_TRUE(gz) << gz.error().with_causes();
    ASSERT_EQ(gz->rows.size(), 1u);
    EXPECT_EQ(gz->rows[0], (std::vector<std::string>{"notes.txt", "2.9 KB"}));
}

TEST_F(ArchiveListing, an_empty_file_is_an_empty_tar_and_other_text_is_refused) {
    // No bytes at all count as a tar with no members: the two tar columns, no rows and no note,
    // instead of an error.
    auto empty = list_archive(dir.write("empty.tar", ""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->columns.size(), 2u);
    EXPECT_TRUE(empty->rows.empty());
    EXPECT_FALSE(empty->note);
    // 600 bytes fill more than one 512-byte block yet hold no zip record, so the refusal is about
    // content, not length.
    EXPECT_FALSE(list_archive(dir.write("fake.zip", std::string(600, 'z'))));
    // Only the two bytes that mark a gzip file, out of a fixed header of ten.
    EXPECT_FALSE(list_archive(dir.write("short.gz", "\x1f\x8b")));
    EXPECT_FALSE(list_archive(dir.path() / "missing.zip"));
}

// A tar that ends inside its member's data is not a whole archive, plain or
// compressed, though a seek past its end would not fail.
TEST_F(ArchiveListing, a_tar_that_ends_inside_its_member_says_it_is_cut_short) {
    // The member's header takes 512 bytes, so a cut at 612 keeps the whole header and 100 of the
    // 1536 data bytes. The name can therefore be read and listed although its data is incomplete.
    run("tar -cf whole.tar -C repo src/main.rs && head -c 612 whole.tar > cut.tar && gzip -k cut.tar");
    auto whole = list_archive(dir.path() / "whole.tar");
    ASSERT_TRUE(whole) << whole.error().with_causes();
    EXPECT_FALSE(whole->note);
    for (const char* name : {"cut.tar", "cut.tar.gz"}) {
        auto cut = list_archive(dir.path() / name);
        ASSERT_TRUE(cut) << name << ": " << cut.error().with_causes();
        EXPECT_EQ(names(*cut), std::vector<std::string>{"src/main.rs"}) << name;
        EXPECT_EQ(cut->note, "the archive is cut short inside src/main.rs") << name;
    }
}

// Where the compressed stream itself ends early, zlib answers as at a whole
// end; only its error tells, and a lone file's trailer is then any four bytes.
TEST_F(ArchiveListing, a_gzip_stream_cut_short_is_never_listed_as_whole) {
    // Deflate packs at most about 1032 to 1, so this run of one letter still shrinks to roughly
    // 400 bytes. The random text added next hardly shrinks, which puts the cut at 1500 bytes
    // inside it, after plenty of readable data.
    dir.write("big.log", std::string(400'000, 'l') + "\n");
    // The 12 bytes dropped from untrailed.tar.gz are gzip's 8-byte trailer (checksum and length)
    // and the last 4 bytes of the compressed stream.
    run("head -c 3000 /dev/urandom | base64 >> big.log && gzip -k big.log && head -c 1500 big.log.gz > cut.log.gz && "
        "tar -czf whole.tar.gz -C repo . && head -c 300 whole.tar.gz > stub.tar.gz && "
        "head -c -12 whole.tar.gz > untrailed.tar.gz");
    auto cut = list_archive(dir.path() / "cut.log.gz");
    ASSERT_TRUE(cut) << cut.error().with_causes();
    ASSERT_EQ(cut->rows.size(), 1u);
    // The gzip header copied from big.log.gz still names big.log, so this row's name has to come
    // from the archive's own file name.
    EXPECT_EQ(cut->rows[0][0], "cut.log");
    ASSERT_TRUE(cut->note);
    // Random input makes the number of readable bytes differ from run to run, so the test stops
    // before the size.
    EXPECT_TRUE(cut->note->starts_with("the file is cut short: only its first ")) << *cut->note;
    auto whole = list_archive(dir.path() / "big.log.gz");
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->note);
    // Only the gzip trailer missing: every entry reads, and the end tells.
    auto whole_tar = list_archive(dir.path() / "whole.tar.gz");
    ASSERT_TRUE(whole_tar) << whole_tar.error().with_causes();
    EXPECT_FALSE(whole_tar->note);
    auto untrailed = list_archive(dir.path() / "untrailed.tar.gz");
    ASSERT_TRUE(untrailed) << untrailed.error().with_causes();
    ASSERT_TRUE(untrailed->note) << "a tar.gz without its trailer is never a whole listing";
    EXPECT_NE(untrailed->note->find("cut short"), std::string::npos) << *untrailed->note;
    auto stub = list_archive(dir.path() / "stub.tar.gz");
    // Either result is accepted, since 300 compressed bytes may or may not yield an entry: a
    // listing must carry the note, and a refusal must give the reason.
    if (stub) {
        ASSERT_TRUE(stub->note) << "a cut stream is never a whole listing";
        EXPECT_NE(stub->note->find("cut short"), std::string::npos) << *stub->note;
    } else {
        EXPECT_EQ(stub.error().message(), "The compressed data is cut short.");
    }
}

TEST_F(ArchiveListing, damaged_archives_never_crash_the_listing) {
    // Byte strings that zip and tar readers branch on, such as the signatures of zip's central
    // directory and end records, tar's magic, and the type letters L (GNU long name) and x (pax
    // header). Planting them gets mutations past the first format checks.
    static constexpr const char* tokens[] = {
        "PK\x01\x02",       "PK\x05\x06",       "PK\x06\x06", "PK\x06\x07", "ustar",
        "\xff\xff\xff\xff", "\x80\x00\x00\x00", "L",          "x",          "5"};
    qm_test::Mutator mutator(0xa7c1, tokens, {});
    std::vector<std::string> samples;
    for (const char* name : {"a.zip", "a.tar", "backup.TAR.GZ"})
        samples.push_back(testing::contents(dir.path() / name));
    const fs::path zip = dir.path() / "m.zip";
    const fs::path tgz = dir.path() / "m.tar.gz";
    const long done = qm_test::run_mutations(
        qm_test::fuzz_budget("ARCHIVE", 1500, 4), mutator,
        [&](qm_test::Mutator& m, long i) {
            // The samples take turns by index, so each kind of archive gets its share, while the
            // second sample handed to the mutator is drawn at random and may be the same one.
            const std::string& sample = samples[static_cast<std::size_t>(i) % samples.size()];
            const std::string& other = samples[m.below(samples.size())];
            // Zip samples start with "PK"; the plain tar is written under the tar.gz name as well
            // as the compressed one.
            const fs::path& target = sample.starts_with("PK") ? zip : tgz;
            // Each turn overwrites one of two files, so the folder does not grow. The listing's
            // result is dropped, because a list and an error are equally fine here and only a
            // crash fails.
            dir.write(target.filename().string(), m.mutate_text(sample, other));
            (void)list_archive(target);
        },
        [&] { return HasFatalFailure(); });
    // Catches a budget that ran no mutation, which would otherwise pass without testing anything.
    EXPECT_GT(done, 0);
}

TEST_F(ArchiveListing, the_document_of_an_archive_shows_its_entries) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    f.open(dir.path() / "a.zip");
    gui::testing::TestWindow window(f.app, f.doc, {640, 200});
    // The listing has to finish before the draw, or the frame would not hold the table yet.
    f.app.run_until_idle();
    window.draw();
    ASSERT_TRUE(window.exists("table-rows"));
    // std::get throws if the preview chose another viewer, so this also checks that the archive
    // got an ArchiveView.
    const TableData& table = std::get<runtime::Entity<ArchiveView>>(f.v().file_preview()->read(f.app).viewer())
                                 .read(f.app)
                                 .grid()
                                 .read(f.app)
                                 .table();
    EXPECT_EQ(window.text("table-header"), "NameSizePackedModified");
    // The window's text joins cells without separators: row number 2, the name, then the size.
    // Packed size and time vary with the tools and the clock, so they are taken from the table
    // itself.
    EXPECT_EQ(window.text("table-row-1"),
              "2src/main.rs1.5 KB" + std::string(table.rows[1][2].view()) + std::string(table.rows[1][3].view()));
    // Saves a picture only when the variable names a folder; ordinary runs write nothing.
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "archive_view.png").string()));
}

// Archives made here by the usual tools, each listing held against
// bsdtar's reading of the same file.
struct ArchiveTools : ::testing::Test {
    qm_test::TempDir dir;
    void run(const std::string& command) {
        ASSERT_EQ(std::system(("cd " + dir.path().string() + " && " + command).c_str()), 0) << command;
    }
    // Uses EXPECT because ASSERT cannot return from a function with a result; a failed run is
    // recorded and the names read so far still come back. Output is split at line ends, so test
    // names must not contain one.
    std::vector<std::string> bsdtar_names(const std::string& archive) {
        const std::string out = (dir.path() / "bsdtar.txt").string();
        EXPECT_EQ(std::system(("cd " + dir.path().string() + " && bsdtar -tf " + archive + " > " + out).c_str()), 0);
        std::vector<std::string> names;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) names.push_back(line);
        return names;
    }
    static std::vector<std::string> names(const ArchiveTable& table) {
        std::vector<std::string> out;
        for (const auto& row : table.rows) out.push_back(row.at(0));
        return out;
    }
    // Lets a test skip itself instead of failing where a tool is not installed.
    static bool have(const char* program) {
        return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
    }
};

TEST_F(ArchiveTools, zip_gnu_pax_and_gzip_tar_list_as_bsdtar_lists_them) {
    if (!have("bsdtar") || !have("zip")) GTEST_SKIP() << "bsdtar (libarchive-tools) and zip check these listings";
    dir.write("t/a.txt", "alpha\n");
    // At 150 letters the name outgrows tar's name field, so the gnu and pax formats each store it
    // in their own kind of extra record, and both must give the same name.
    dir.write("t/sub/" + std::string(150, 'l') + ".txt", std::string(5000, 'x'));
    dir.write("t/ünï.txt", "u\n");
    run("zip -qr z.zip t && tar --format=gnu -cf g.tar t && tar --format=pax -cf p.tar t && "
        "tar --format=pax -czf p.tar.gz t");
    for (const char* name : {"z.zip", "g.tar", "p.tar", "p.tar.gz"}) {
        auto listed = list_archive(dir.path() / name);
        ASSERT_TRUE(listed) << name << ": " << listed.error().with_causes();
        // Compares order as well as names, so entries must be listed as they are stored.
        EXPECT_EQ(names(*listed), bsdtar_names(name)) << name;
        EXPECT_FALSE(listed->note) << name;
    }
}

TEST_F(ArchiveTools, a_pax_name_past_the_header_limit_ends_the_listing_with_a_note) {
    if (!have("bsdtar")) GTEST_SKIP() << "bsdtar (libarchive-tools) checks this listing";
    // A 70,000-byte path: folders of 200 bytes under a short first entry.
    std::string deep = "d";
    while (deep.size() < 70'000) deep += "/" + std::string(199, 'p');
    // Python writes the members from memory, since Linux would refuse to create a file with a path
    // this long.
    ASSERT_EQ(std::system(("python3 -c \"import tarfile, io\n"
                           "with tarfile.open('" +
                           (dir.path() / "long.tar").string() +
                           "', 'w', format=tarfile.PAX_FORMAT) as t:\n"
                           "    for name, data in [('first.txt', b'1'), ('" +
                           deep +
                           "', b'2')]:\n"
                           "        info = tarfile.TarInfo(name); info.size = len(data)\n"
                           "        t.addfile(info, io.BytesIO(data))\n\"")
                              .c_str()),
              0);
    auto listed = list_archive(dir.path() / "long.tar");
    ASSERT_TRUE(listed) << listed.error().with_causes();
    const std::vector<std::string> full = bsdtar_names("long.tar");
    ASSERT_EQ(full.size(), 2u);
    // Shows that the archive really holds the long name, 1 + 350 × 200 = 70,001 bytes, so its
    // absence from the listing below is the reader's choice.
    EXPECT_EQ(full[1].size(), deep.size());
    EXPECT_EQ(names(*listed), (std::vector<std::string>{full[0]}));
    EXPECT_EQ(listed->note, "the first 1 entries: the next name is too long to list");
}

TEST_F(ArchiveTools, a_zip_of_100001_entries_lists_the_first_100000_and_a_damaged_header_lists_none) {
    // 100,001 entries exceed the 65,535 that zip's plain end record can count, so the total has to
    // come from the zip64 record.
    ASSERT_EQ(std::system(("python3 -c \"import zipfile\n"
                           "with zipfile.ZipFile('" +
                           (dir.path() / "many.zip").string() +
                           "', 'w') as z:\n"
                           "    for i in range(100001): z.writestr('e%06d' % i, b'')\n\"")
                              .c_str()),
              0);
    auto many = list_archive(dir.path() / "many.zip");
    ASSERT_TRUE(many) << many.error().with_causes();
    EXPECT_EQ(many->rows.size(), archive_row_limit);
    // Names count from zero, so the 100,000th entry is e099999 and e100000 is the one left out.
    EXPECT_EQ(many->rows.back()[0], "e099999");
    EXPECT_EQ(many->note, "first 100000 of 100001 entries");

    // The second entry's own header no longer starts as one.
    dir.write("t/a.txt", "alpha\n");
    dir.write("t/b.txt", "beta\n");
    run("zip -qr z.zip t");
    std::string bytes;
    {
        std::ifstream in(dir.path() / "z.zip", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The search starts at 4 to pass the first entry's signature at offset 0 and stop at the
    // second's.
    const std::size_t second = bytes.find("PK\x03\x04", 4);
    ASSERT_NE(second, std::string::npos);
    // Spoils the signature in front of the entry's data but leaves the central directory intact,
    // so a reader that trusted the directory alone would miss the damage.
    bytes[second + 2] = 'X';
    dir.write("damaged.zip", bytes);
    auto damaged = list_archive(dir.path() / "damaged.zip");
    ASSERT_FALSE(damaged);
    EXPECT_NE(damaged.error().with_causes().find("is damaged"), std::string::npos) << damaged.error().with_causes();
}

}  // namespace
}  // namespace documents
