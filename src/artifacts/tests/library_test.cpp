/*
 * Exercises the library on disk: listing and repairing artifact folders, publishing sites into
 * them, keeping and restoring versions, and editing titles and thumbnails. Each test works in a
 * temporary folder, writes its input there by hand or through the publishing calls, and then reads
 * manifests and files back to compare them with what was returned. Several tests set up awkward
 * states on purpose, such as links out of the library, a folder swapped during a copy, or a
 * publish that stopped halfway.
 */
#include "artifacts/library.h"
#include "artifacts/library_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "artifacts/edits.h"
#include "artifacts/publish.h"
#include "test_support/temp_dir.h"

namespace artifacts {
namespace {

namespace fs = std::filesystem;

// Opened as binary, so the text compared is the file's exact bytes.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An artifact folder written by hand.
void plant(const qm_test::TempDir& dir, const std::string& folder, const std::string& manifest, bool site = true) {
    // Without `site` the folder has a manifest but nothing to show, which is one of the cases the
    // listing leaves out.
    dir.write(folder + "/artifact.json", manifest);
    if (site) fs::create_directories(dir.path() / folder / "site");
}

TEST(Library, lists_newest_first_and_gives_copied_folders_ids_and_ports_of_their_own) {
    qm_test::TempDir dir;
    plant(dir, "Old", R"({"id":"same","updated":100,"port":4100,"share_key":"k","shared":true})");
    // A copy of the folder "Old" as a file manager would make it: the same id, port and share key,
    // but changed later.
    plant(dir, "Copy", R"({"id":"same","updated":200,"port":4100,"share_key":"k","share_port":9,"shared":true})");
    plant(dir, "Port", R"({"id":"other","updated":300,"port":4100})");
    plant(dir, "Spaces", R"({"id":"spaces","updated":50,"title":"   "})");
    plant(dir, "No site", R"({"id":"nosite","updated":400})", false);
    plant(dir, "No id", R"({"id":"","updated":500})");
    dir.write("stray.txt", "x");

    const std::vector<Artifact> first = list_artifacts(dir.path());
    // Six folders were written. The one without a site and the one with an empty id are left out,
    // and the stray file is no folder.
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].folder, dir.path() / "Port");
    // A title of nothing but spaces is replaced in the listing by the folder's name.
    EXPECT_EQ(first[3].manifest.title, "Spaces");
    // Three manifests claim port 4100. "Old" keeps it and the other two get 0, meaning none
    // assigned, even though they come earlier in the list.
    EXPECT_EQ(first[0].manifest.port, 0);
    EXPECT_EQ(first[0].manifest.entry, "index.html");
    const Manifest& copy = first[1].manifest;
    // Two folders cannot share an id, so the copy gets a new one of eight characters. Its share is
    // cleared as well, or one key would open two artifacts.
    EXPECT_NE(copy.id, "same");
    EXPECT_EQ(copy.id.size(), 8u);
    EXPECT_EQ(copy.share_key, "");
    EXPECT_EQ(copy.share_port, 0);
    EXPECT_FALSE(copy.shared);
    EXPECT_EQ(copy.port, 0);
    EXPECT_EQ(first[2].manifest.id, "same");
    EXPECT_EQ(first[2].manifest.port, 4100);
    EXPECT_TRUE(first[2].manifest.shared);
    // Written back: the title of spaces stays on disk, and a second listing
    // repairs nothing more.
    EXPECT_NE(read_file(dir.path() / "Spaces/artifact.json").find("\"title\":\"   \""), std::string::npos);
    const std::vector<Artifact> second = list_artifacts(dir.path());
    ASSERT_EQ(second.size(), 4u);
    // The copy's new id is the same the second time, so it was saved in its manifest and not made
    // up for each listing.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(second[i].manifest, first[i].manifest);
    // A library that does not exist yet counts as empty and is no error.
    EXPECT_TRUE(list_artifacts(dir.path() / "missing").empty());
}

TEST(Library, a_record_or_a_folder_linked_from_outside_the_library_is_not_read) {
    qm_test::TempDir dir;
    dir.write("outside.json", R"({"id":"outside","title":"Outside","updated":1})");
    plant(dir, "Library/In", R"({"id":"inside","updated":2})");
    fs::rename(dir.path() / "Library/In/artifact.json", dir.path() / "Library/In/kept.json");
    // A link is fine as long as it ends inside the library: this one is relative and leads to the
    // file next to it.
    fs::create_symlink("kept.json", dir.path() / "Library/In/artifact.json");
    fs::create_directories(dir.path() / "Library/Out/site");
    fs::create_symlink(dir.path() / "outside.json", dir.path() / "Library/Out/artifact.json");
    // An artifact's folder that is itself a link out of the library.
    plant(dir, "Elsewhere", R"({"id":"elsewhere","title":"Elsewhere","updated":3})");
    // Here the manifest inside is an ordinary file; it is the folder itself that leads outside, so
    // a check on the manifest alone would miss it.
    fs::create_directory_symlink(dir.path() / "Elsewhere", dir.path() / "Library/Linked");
    ASSERT_TRUE(hold_library(dir.path() / "Library"));
    EXPECT_FALSE(read_artifact(dir.path() / "Library/Out"));
    // Reading one artifact directly refuses the link too, so the rule does not depend on going
    // through the listing.
    EXPECT_FALSE(read_artifact(dir.path() / "Library/Linked"));
    const std::vector<Artifact> listed = list_artifacts(dir.path() / "Library");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].manifest.id, "inside");
}

TEST(Library, lists_kept_versions_by_number_and_names_folders_from_titles) {
    qm_test::TempDir dir;
    // "+4" is read as the number 4 and "notes" is passed over, as is the plain file named 5 below.
    for (const char* v : {"3", "12", "+4", "notes"}) fs::create_directories(dir.path() / ".versions" / v);
    dir.write(".versions/5", "a file");
    std::vector<std::uint32_t> numbers;
    for (const KeptVersion& k : list_versions(dir.path())) numbers.push_back(k.number);
    // Sorted as numbers from the highest down; sorted as text, "12" would come last.
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{12, 4, 3}));

    // Characters that file systems reject become dashes, and dots and spaces are trimmed from the
    // ends. Windows reserves names such as con, aux and lpt1 even with an extension, so those get
    // a word added, while COM10 is outside the reserved COM1 to COM9 and stays. Long titles are
    // cut at 80 characters.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Q3: sales/costs?", "Q3- sales-costs-"},
        {"...report...", "report"},
        {" . ", "Untitled artifact"},
        {"con", "con artifact"},
        {"COM10", "COM10"},
        {"aux.html", "aux.html artifact"},
        {"lpt1.page", "lpt1.page artifact"},
        {std::string(100, 'a'), std::string(80, 'a')},
        {"tab\there", "tab here"},
    };
    for (const auto& [title, name] : names) EXPECT_EQ(folder_name_for(title), name) << title;

    fs::create_directories(dir.path() / "Page");
    fs::create_directories(dir.path() / "Page 2");
    // "Page" and "Page 2" are both taken, so the count goes on to 3.
    EXPECT_EQ(free_folder_path(dir.path(), "Page"), dir.path() / "Page 3");
    // The third argument is a folder whose name counts as free, so an artifact can keep its own
    // name and is not numbered against itself.
    EXPECT_EQ(free_folder_path(dir.path(), "Page", dir.path() / "Page"), dir.path() / "Page");
    // A link to nowhere still occupies its name, although fs::exists reports false for it.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "Broken");
    EXPECT_EQ(free_folder_path(dir.path(), "Broken"), dir.path() / "Broken 2");

    for (const char* page : {"a.HTML", "b.htm", "d/c.html"}) EXPECT_TRUE(is_html_file(page)) << page;
    // ".html" is a hidden file with no extension, and "page.xhtml" has a different one that merely
    // ends the same way.
    for (const char* other : {".html", "page.xhtml", "index", ".."}) EXPECT_FALSE(is_html_file(other)) << other;
    EXPECT_EQ(slash_path(fs::path("docs") / "index.html"), "docs/index.html");
}

class Publishing : public ::testing::Test {
protected:
    // Sets only the path, so entry and `within` stay unset unless a test fills them in.
    PublishRequest of(const fs::path& path) {
        PublishRequest request;
        request.path = path;
        return request;
    }
    qm_test::TempDir work;
    fs::path library = work.path() / "library";
};

TEST_F(Publishing, a_site_leaves_out_hidden_files_node_modules_and_links) {
    work.write("shop/dist/index.html", "<p>no title</p>");
    work.write("shop/dist/.git/config", "x");
    work.write("shop/dist/node_modules/a.js", "x");
    work.write("shop/dist/css/site.css", "body{}");
    work.write("outside.txt", "secret");
    fs::create_symlink(work.path() / "outside.txt", work.path() / "shop/dist/link.txt");
    // Takes the name "shop" with a folder that is no artifact, so the new one must become "shop 2"
    // instead of writing into it.
    fs::create_directories(library / "shop");
    auto outcome = create_artifact(library, of(work.path() / "shop/dist"));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().with_causes();
    EXPECT_TRUE(outcome->is_new);
    // The .git folder, node_modules and the link. A folder left out counts once, however many
    // files it holds.
    EXPECT_EQ(outcome->skipped, 3u);
    // The page has no title and "dist" says nothing about the site, so the name comes from the
    // folder above.
    EXPECT_EQ(outcome->artifact.manifest.title, "shop");
    EXPECT_EQ(outcome->artifact.folder, library / "shop 2");
    EXPECT_EQ(outcome->artifact.manifest.files, 2u);
    // 15 bytes of "<p>no title</p>" and 6 of "body{}".
    EXPECT_EQ(outcome->artifact.manifest.bytes, 21u);
    EXPECT_TRUE(fs::is_regular_file(library / "shop 2/site/css/site.css"));
    EXPECT_FALSE(fs::exists(library / "shop 2/site/link.txt"));
    // What the call returned is also what stands on disk.
    EXPECT_EQ(read_artifact(library / "shop 2")->manifest, outcome->artifact.manifest);
}

TEST_F(Publishing, one_page_and_the_choice_of_entry) {
    // The tag is found in any mix of case, and the line break with its spaces shrinks to one space
    // in the title.
    work.write("report.html", "<TiTle>Sales\n   report</title>");
    auto page = create_artifact(library, of(work.path() / "report.html"));
    ASSERT_TRUE(page.has_value()) << page.error().with_causes();
    EXPECT_EQ(page->artifact.manifest.title, "Sales report");
    // A single page is stored as index.html whatever its own name was.
    EXPECT_EQ(page->artifact.manifest.entry, "index.html");
    EXPECT_TRUE(fs::is_regular_file(page->artifact.folder / "site/index.html"));

    work.write("two/a.html", "");
    work.write("two/b.html", "");
    work.write("deep/docs/index.html", "");
    work.write("about/about.html", "");
    work.write("none/x.css", "");
    struct Case {
        std::string folder;
        std::optional<std::string> entry;
        std::string outcome;  // the entry, or the error
    };
    const std::string two = (work.path() / "two").string();
    const std::string deep = (work.path() / "deep").string();
    // A lone page at the top opens by itself, as in "about". Two pages leave the choice open, and
    // a page in a subfolder is offered in the message but not chosen. A given entry may start with
    // "./" or use backslashes, and both end up as "docs/index.html", while "../", an absolute path
    // and a bare "./" are refused.
    const std::vector<Case> cases = {
        {"about", std::nullopt, "about.html"},
        {"two", std::nullopt, two + " has no index.html: say which page opens first with `entry` (a.html, b.html)"},
        {"deep", std::nullopt, deep + " has no index.html: say which page opens first with `entry` (docs/index.html)"},
        {"deep", "./docs/index.html", "docs/index.html"},
        {"deep", "docs\\index.html", "docs/index.html"},
        {"deep", "../x.html", "`entry` must be a path inside the folder, not ../x.html"},
        {"deep", "/x.html", "`entry` must be a path inside the folder, not /x.html"},
        {"deep", "./", "`entry` must be a path inside the folder, not ./"},
        {"deep", "missing.html", "the folder has no missing.html"},
        {"none", std::nullopt,
         (work.path() / "none").string() +
             " has no HTML page: publish a folder with an index.html (the built site, not its sources)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.entry.value_or("-"));
        PublishRequest request = of(work.path() / c.folder);
        request.entry = c.entry;
        auto outcome = create_artifact(library, request);
        // Success and failure are compared as one string, so a case that wrongly succeeds shows
        // its entry in place of the expected message.
        EXPECT_EQ(outcome ? outcome->artifact.manifest.entry : outcome.error().message(), c.outcome);
    }
    EXPECT_EQ(create_artifact(library, of(work.path() / "none/x.css")).error().message(),
              (work.path() / "none/x.css").string() +
                  " is not an HTML file: publish the page (.html), or the folder it is in");
    EXPECT_EQ(create_artifact(library, of(work.path() / "gone")).error().message(),
              (work.path() / "gone").string() + " is not there");
}

TEST_F(Publishing, past_the_caps_nothing_is_made) {
    // Counts from 0 to 5000 inclusive, which makes 5001 files, one more than the cap.
    for (int i = 0; i <= 5000; ++i) work.write(fmt::format("many/{:05}.html", i), "");
    auto many = create_artifact(library, of(work.path() / "many"));
    ASSERT_FALSE(many.has_value());
    EXPECT_EQ(many.error().message(), (work.path() / "many").string() +
                                          " is too much for one artifact (at most 5000 files and 512 MB): publish "
                                          "the folder with the built page only, not the whole project");
    // A sparse file counts by its size, not by what it takes on disk.
    work.write("big/index.html", "");
    {
        std::ofstream big(work.path() / "big/video.bin", std::ios::binary);
        // Moving to the cap and writing one byte gives a size one past it, while the disk holds
        // next to nothing.
        big.seekp(std::streamoff(max_site_bytes));
        big.put('x');
    }
    EXPECT_NE(create_artifact(library, of(work.path() / "big")).error().message().find("is too much"),
              std::string::npos);
    // The library may be missing or empty. A half-made folder left behind by a refused publish
    // would fail here.
    EXPECT_FALSE(fs::exists(library) && !fs::is_empty(library));
}

// A published folder whose "sub" trades places in a loop with a link to an
// outside folder: no version holds an outside byte or a name only the
// outside folder has, and the outside folder is unchanged.
TEST_F(Publishing, a_folder_exchanged_for_a_link_out_is_never_published) {
    qm_test::TempDir away;
    away.write("secretdir/secret.txt", "outside");
    work.write("pubsite/index.html", "<title>Site</title>");
    work.write("pubsite/sub/page.txt", "own");
    const fs::path sub = work.path() / "pubsite/sub";
    const fs::path swap = work.path() / "swap";
    // The link starts outside the published folder; each exchange puts it at "sub" and the real
    // folder here, then back.
    fs::create_directory_symlink(away.path() / "secretdir", swap);
    PublishRequest request = of(work.path() / "pubsite");
    // Opens the folder above the site as the root of the request; the link's target lies in
    // another temporary folder outside it.
    request.within = platform::Root::open(platform::NamedFolder::user_named(work.path())).value();
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        // A short pause between swaps leaves each state in place long
        // enough for a whole look and copy to run inside it.
        while (!done) {
            (void)::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::vector<std::string> seen;
    for (int round = 0; round < 60; ++round) {
        auto outcome = create_artifact(library, request);
        // A publish that notices the swap and gives up is a good outcome. Only those that succeed
        // are looked at.
        if (!outcome) continue;
        const fs::path site = outcome->artifact.folder / "site";
        for (const auto& entry : fs::recursive_directory_iterator(site)) {
            if (!entry.is_regular_file()) continue;
            seen.push_back(fs::relative(entry.path(), site).string());
            // A check that does not end the test on failure: returning from here would destroy a
            // thread that is still running, which ends the whole process.
            EXPECT_NE(read_file(entry.path()), "outside") << entry.path();
        }
    }
    // The swapper must have stopped before the temporary folders are cleaned up, or it would go on
    // renaming in them.
    done = true;
    swapper.join();
    // "sub/page.txt" need not appear, as a version may be made while the link stands in its place.
    // A name found only in the outside folder may not.
    for (const std::string& name : seen) EXPECT_TRUE(name == "index.html" || name == "sub/page.txt") << name;
    EXPECT_EQ(read_file(away.path() / "secretdir/secret.txt"), "outside");
    // Still one entry, so nothing was written through the link either.
    EXPECT_EQ(std::distance(fs::directory_iterator(away.path() / "secretdir"), fs::directory_iterator()), 1);
}

TEST_F(Publishing, keeps_five_versions_and_puts_one_back) {
    work.write("site/index.html", "v");
    for (int i = 1; i <= 6; ++i) {
        work.write("site/index.html", "v" + std::to_string(i));
        auto outcome = create_artifact(library, of(work.path() / "site"));
        ASSERT_TRUE(outcome.has_value()) << outcome.error().with_causes();
        // Publishing the same path again adds a version to the same artifact, so `is_new` holds
        // for the first round alone.
        EXPECT_EQ(outcome->artifact.manifest.version, std::uint32_t(i));
        EXPECT_EQ(outcome->is_new, i == 1);
    }
    const std::vector<Artifact> listed = list_artifacts(library);
    ASSERT_EQ(listed.size(), 1u);
    const Artifact& artifact = listed[0];
    auto numbers = [&] {
        std::vector<std::uint32_t> n;
        for (const KeptVersion& k : list_versions(artifact.folder)) n.push_back(k.number);
        return n;
    };
    // Version 6 is live and therefore not among the five kept.
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{5, 4, 3, 2, 1}));
    auto back = restore_version(artifact, 3);
    ASSERT_TRUE(back.has_value()) << back.error().with_causes();
    EXPECT_EQ(back->manifest.version, 3u);
    EXPECT_EQ(read_file(artifact.folder / "site/index.html"), "v3");
    // The restored version leaves the kept ones and the live one takes a place there: 3 goes out
    // and 6 comes in.
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{6, 5, 4, 2, 1}));
    // Version 3 is live now, so there is no kept copy left to restore.
    EXPECT_EQ(restore_version(*back, 3).error().message(), "version 3 is not kept any more");
    work.write("site/index.html", "v7");
    auto next = create_artifact(library, of(work.path() / "site"));
    ASSERT_TRUE(next.has_value());
    // The next number follows the highest one used, not the live one. Counting on from 3 would
    // give 4, which is already kept.
    EXPECT_EQ(next->artifact.manifest.version, 7u);
    // Setting version 3 aside makes six kept, from 6 down to 1, so the lowest is dropped to return
    // to five.
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{6, 5, 4, 3, 2}));
}

TEST_F(Publishing, a_publish_stopped_between_its_renames_lists_a_whole_site) {
    work.write("site/index.html", "v1");
    const Artifact first = create_artifact(library, of(work.path() / "site")).value().artifact;
    work.write("site/index.html", "v2");
    // The publish runs in a child that ends right after it set the live site aside.
    const pid_t child = ::fork();
    // The child makes by hand the state on disk after the first rename: the live site sits in
    // .versions/1, and a staging folder named after the child's process id is left over. It ends
    // with _exit so that it does not go on running the tests.
    if (child == 0) {
        const fs::path folder = first.folder;
        fs::create_directories(folder / ".versions");
        fs::rename(folder / "site", folder / ".versions/1");
        fs::create_directories(folder / fmt::format(".staging-{}", ::getpid()));
        ::_exit(0);
    }
    int status = 0;
    // Waiting first means the process named by the staging folder is gone before the library is
    // listed.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::vector<Artifact> listed = list_artifacts(library);
    ASSERT_EQ(listed.size(), 1u);
    // The listing finds no live site and brings version 1 back, so a reader sees the old page and
    // not a missing one.
    EXPECT_EQ(read_file(listed[0].folder / "site/index.html"), "v1");
    // Publishing must work again afterwards, despite the leftovers.
    auto again = create_artifact(library, of(work.path() / "site"));
    ASSERT_TRUE(again.has_value()) << again.error().with_causes();
    EXPECT_EQ(read_file(listed[0].folder / "site/index.html"), "v2");
}

// A manifest that cannot be written (a folder stands at its name) leaves
// the artifact's folder under its old name, where the library looks.
TEST(Edits, a_rename_whose_manifest_cannot_be_written_puts_the_folder_back) {
    qm_test::TempDir dir;
    Artifact a = create_empty_artifact(dir.path(), "Deck", "slides").value();
    fs::remove(a.folder / manifest_file);
    // A folder with something in it can be neither opened as a file nor replaced by one, so
    // writing the manifest has to fail.
    fs::create_directories(a.folder / manifest_file / "in-the-way");
    auto renamed = rename_artifact(a, "Talk");
    ASSERT_FALSE(renamed.has_value());
    // The path still uses the old folder name, so finding it shows that the folder is back,
    // contents included.
    EXPECT_TRUE(fs::is_directory(a.folder / manifest_file / "in-the-way"));
    EXPECT_FALSE(fs::exists(dir.path() / "Talk"));
}

TEST(Edits, rename_retitle_and_the_thumbnail) {
    qm_test::TempDir dir;
    Artifact a = create_empty_artifact(dir.path(), "Deck", "slides").value();
    create_empty_artifact(dir.path(), "Other", "").value();
    EXPECT_EQ(a.manifest.version, 1u);
    EXPECT_EQ(a.manifest.entry, "index.html");
    const std::uint64_t updated = a.manifest.updated;

    Artifact renamed = rename_artifact(a, "  Other  ").value();
    // The spaces are trimmed and "Other" is taken, so the folder gets a number while the title
    // does not.
    EXPECT_EQ(renamed.folder, dir.path() / "Other 2");
    EXPECT_EQ(renamed.manifest.title, "Other");
    // A rename does not count as a change to the content, so the artifact keeps its place in the
    // newest-first order.
    EXPECT_EQ(read_artifact(renamed.folder)->manifest.updated, updated);
    Artifact kept = rename_artifact(renamed, "Other 2.").value();
    // The final dot is dropped from the folder name, which gives "Other 2", the artifact's own
    // folder. It stays there and does not become "Other 3".
    EXPECT_EQ(kept.folder, renamed.folder);
    EXPECT_EQ(rename_artifact(kept, "   ").error().message(), "an artifact needs a name");
    EXPECT_EQ(retitle_artifact(kept.folder, "").error().message(), "an artifact needs a name");
    EXPECT_EQ(touch_artifact(dir.path() / "gone").error().message(), "the artifact is not there any more");
    ASSERT_TRUE(record_share(kept, "key", 4200, true).has_value());
    EXPECT_TRUE(read_artifact(kept.folder)->manifest.shared);
    // The `true` passed last ends up as look-only being false; the flag is stored the opposite way
    // round.
    EXPECT_FALSE(read_artifact(kept.folder)->manifest.share_look_only);

    struct Size {
        int w, h, want_w, want_h;
    };
    // Pictures are scaled to 640 wide and cut at 400 high: 1280x4000 would become 640x2000 and
    // keeps its top 400 rows, while 320x100 is doubled to 640x200. The strip of 1x50 is the edge
    // case: 400x400 is what a single pixel gives when fitted into 640x400.
    for (const Size s : {Size{1280, 4000, 640, 400}, Size{1280, 600, 640, 300}, Size{320, 100, 640, 200},
                         Size{640, 400, 640, 400}, Size{1, 50, 400, 400}}) {
        QImage picture(s.w, s.h, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // The length is passed along because PNG data contains zero bytes, at which a plain C
        // string would end.
        ASSERT_TRUE(write_thumbnail(kept.folder, std::string_view(bytes.constData(), std::size_t(bytes.size()))));
        const QImage thumbnail((kept.folder / thumbnail_file).c_str());
        EXPECT_EQ(thumbnail.size(), QSize(s.want_w, s.want_h)) << s.w << "x" << s.h;
    }
    EXPECT_TRUE(read_artifact(kept.folder)->has_thumbnail);
    EXPECT_EQ(write_thumbnail(kept.folder, "not a picture").error().message(),
              "the picture of the page could not be read");
}

// A deck's slide or a board is drawn whole at its own proportions, and the
// file is packed: a busy board's picture stays far below its raw pixels.
TEST(Edits, a_whole_thumbnail_keeps_its_proportions_and_is_compressed) {
    qm_test::TempDir dir;
    const Artifact a = create_empty_artifact(dir.path(), "Board", "whiteboard").value();
    const auto png_of = [](const QImage& picture) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes.toStdString();
    };
    struct Case {
        int w, h;
        ThumbnailCut cut;
        int want_w, want_h;
    };
    // A whole picture is fitted into 640x400: 1024x768 is limited by its height, and 1024 * 400 /
    // 768 gives 533, while 1920x1080 is limited by its width and gives 640x360. Cut from the top,
    // the same 1024x768 becomes 640x480 and loses its last 80 rows.
    for (const Case c :
         {Case{1024, 768, ThumbnailCut::Whole, 533, 400}, Case{1920, 1080, ThumbnailCut::Whole, 640, 360},
          Case{1280, 800, ThumbnailCut::Whole, 640, 400}, Case{1024, 768, ThumbnailCut::Top, 640, 400}}) {
        // This format has an alpha channel, which makes the later check that the thumbnail has
        // none mean something.
        QImage picture(c.w, c.h, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 60; ++i) {
            painter.setBrush(QColor::fromHsv((i * 37) % 360, 120, 240));
            // The remainders keep each note inside the picture: x stays below the width less 160
            // for a note 150 wide, and y below the height less 90 for one 80 high.
            painter.drawRoundedRect(QRectF((i * 97) % (c.w - 160), (i * 53) % (c.h - 90), 150, 80), 10, 10);
            painter.drawText(QPointF((i * 97) % (c.w - 160) + 12, (i * 53) % (c.h - 90) + 40), "A note on the board");
        }
        // The bottom row tells whether the picture was cut.
        painter.fillRect(QRect(0, c.h - 8, c.w, 8), Qt::red);
        // Painting has to end before the picture is encoded, so that everything drawn is in it.
        painter.end();
        ASSERT_TRUE(write_thumbnail(a.folder, png_of(picture), c.cut));
        const std::string path = (a.folder / thumbnail_file).string();
        const QImage thumbnail(QString::fromStdString(path));
        EXPECT_EQ(thumbnail.size(), QSize(c.want_w, c.want_h)) << c.w << "x" << c.h;
        EXPECT_FALSE(thumbnail.hasAlphaChannel());
        // The red strip must show in a whole thumbnail and be gone from one cut at the top. Limits
        // are used instead of exact values because scaling and packing blend colours slightly.
        EXPECT_EQ(thumbnail.pixelColor(c.want_w / 2, c.want_h - 1).red() > 200 &&
                      thumbnail.pixelColor(c.want_w / 2, c.want_h - 1).green() < 80,
                  c.cut == ThumbnailCut::Whole)
            << c.w << "x" << c.h;
        // Raw pixels for 640x400 at four bytes each come to 1,024,000 bytes, so the limit is well
        // under a sixth of that.
        EXPECT_LT(std::filesystem::file_size(path), 150'000u) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace artifacts
