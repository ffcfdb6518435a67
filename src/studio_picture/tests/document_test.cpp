/*
 * Tests a picture document against real files in temporary folders: writing over the original,
 * saving copies, making an icon set, and opening from a drive that does not answer. Most tests
 * write a small PNG, open it through a test app, record a quarter turn where an edit is needed,
 * run the save to its end, and then look at the disk as well as the document. Several change the
 * folder between opening and saving, by permissions or links, to see that a refused save leaves
 * the files alone.
 */
#include "studio_picture/picture_document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <semaphore>
#include <span>
#include <sstream>

#include <fmt/format.h>
#include <QImage>

#include "platform/drive_map.h"
#include "platform/leftovers.h"
#include "remote/drive_looks.h"
#include "runtime/test_app.h"
#include "studio_picture/encode.h"
#include "test_support/temp_dir.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The content depends only on the size, so two files written with the same size hold the same
// bytes; the link tests compare files on that ground. Red climbs by 4 a pixel, so a turned result
// differs from the original.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    Picture p(width, height);
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
        p.pixels[i] = std::uint8_t(i);
        p.pixels[i + 3] = 255;
    }
    std::ofstream(path, std::ios::binary) << *encode_picture(p, Format::Png, 85, false);
}

// The names of temporary files a save left behind; the tests expect none after a success and none
// after a failure.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (platform::is_leftover_name(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    return names;
}

// The task's outcome; a task that never ends fails the test.
template <typename T>
T finish(runtime::TestApp& app, runtime::Task<T> task) {
    auto done = app.block_on(task);
    EXPECT_TRUE(done.has_value());
    // T has to be buildable from a failure, so that the caller's own ASSERT stops the test instead
    // of reading an outcome that is not there.
    return done ? std::move(*done) : T(base::fail("the task did not end"));
}

// An app with one document opened in it. `app` is declared before `doc` because the document is
// opened with it, and so it also outlives it. The constructor runs the app until idle, so that the
// first read has ended when a test looks at the document.
struct Opened {
    runtime::TestApp app;
    runtime::Entity<ImageDocument> doc;
    explicit Opened(const fs::path& path, std::span<const fs::path> workspace = {})
        : doc(open_image_document(app, path, std::nullopt, workspace)) {
        app.run_until_idle();
    }
    // Records one quarter turn as an undoable edit; a 6 by 4 picture then comes out 4 by 6.
    void turn() {
        doc.update(app, [&](ImageDocument& d) {
            ImageEdit edit = d.edit();
            edit.orientation.turns = 1;
            d.history.record("turn", edit);
        });
    }
};

TEST(PictureSaving, replacing_keeps_the_mode_and_makes_the_file_the_new_source) {
    qm_test::TempDir dir;
    const fs::path path = dir.path() / "shot.png";
    write_png(path, 6, 4);
    ::chmod(path.c_str(), 0600);
    Opened opened(path);
    ASSERT_TRUE(opened.doc.read(opened.app).decoded);
    opened.turn();
    auto replaced = finish(opened.app, opened.doc.read(opened.app).replace_original(opened.app));
    ASSERT_TRUE(replaced) << replaced.error().with_causes();
    EXPECT_FALSE(replaced->changed_meanwhile);
    // The document takes in the replaced file through work that may still be queued when the task
    // ends, so the app is run until idle before the document is looked at.
    opened.app.run_until_idle();
    struct stat facts {};
    ASSERT_EQ(::stat(path.c_str(), &facts), 0);
    // The mask drops the file type bits and leaves the permissions set by the chmod above.
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    const ImageDocument& doc = opened.doc.read(opened.app);
    // The turn is now part of the file: the edit is empty, there is nothing to undo, and the
    // source measures 4 by 6. Were the edit kept, the picture would be turned a second time.
    EXPECT_TRUE(doc.edit().is_empty());
    EXPECT_FALSE(doc.history.can_undo());
    EXPECT_EQ(doc.width, 4u);
    EXPECT_EQ(doc.height, 6u);
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(PictureSaving, a_failed_replace_leaves_the_original_whole) {
    // Root may write in a folder without write permission, so the replace would succeed and the
    // test would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
    qm_test::TempDir dir;
    const fs::path folder = dir.path() / "locked";
    fs::create_directory(folder);
    const fs::path path = folder / "shot.png";
    write_png(path, 6, 4);
    const std::string before = read_file(path);
    Opened opened(path);
    // Gives the replace a real change to write; the check of the bytes below would mean little if
    // the result equalled the original.
    opened.turn();
    ::chmod(folder.c_str(), 0555);
    auto replaced = finish(opened.app, opened.doc.read(opened.app).replace_original(opened.app));
    ::chmod(folder.c_str(), 0755);
    // The folder is writable again by now: an ASSERT leaves the test at once, and the temporary
    // folder could not be emptied while it was locked.
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message(), "could not write in " + folder.string());
    EXPECT_EQ(read_file(path), before);
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST(PictureSaving, copies_refuse_existing_names_and_follow_links) {
    qm_test::TempDir dir;
    const fs::path path = dir.path() / "shot.png";
    write_png(path, 6, 4);
    Opened opened(path);
    const fs::path copy = dir.path() / "copy.jpg";
    std::ofstream(copy) << "old";
    ExportSettings jpeg{Format::Jpeg, 85, std::nullopt, false};
    // The first `false` after the settings forbids overwriting, so the name already taken makes
    // the save fail with the path in its message.
    auto saved = finish(opened.app, save_to(opened.doc, copy, jpeg, false, opened.app, PathLinks::Followed,
                                            platform::Unconfined{copy}));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), copy.string() + " exists already");

    const fs::path link = dir.path() / "link.jpg";
    // The link's target is relative and is resolved from the link's own folder, so it names the
    // copy made above.
    fs::create_symlink("copy.jpg", link);
    saved = finish(opened.app,
                   save_to(opened.doc, link, jpeg, true, opened.app, PathLinks::Followed, platform::Unconfined{link}));
    ASSERT_TRUE(saved) << saved.error().with_causes();
    // With overwriting allowed and links followed, the link stays a link and the file it names
    // gets the JPEG, known by its first three bytes FF D8 FF.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(copy).substr(0, 3), "\xff\xd8\xff");
    // Nothing was edited, so the edit remembered as saved equals an empty one.
    EXPECT_EQ(opened.doc.read(opened.app).saved_edit, ImageEdit{});
}

// An agent that put links where the save's temporary file used to go
// (".NAME.quillmarch-PID-N") never gets the file they point to written.
TEST(PictureSaving, a_link_planted_beside_the_file_is_never_written_through) {
    qm_test::TempDir outside;
    qm_test::TempDir project;
    const fs::path victim = outside.write("victim.txt", "outside");
    // Takes 21 names, 0 to 20, with this process's own id, each a link to the file outside.
    for (int n = 0; n <= 20; ++n)
        fs::create_symlink(victim, project.path() / fmt::format(".evil2.png.quillmarch-{}-{}", ::getpid(), n));
    const fs::path target = project.path() / "evil2.png";
    // The first round creates the target, the second replaces it. The victim is read after each,
    // so a write through a link in either way of saving would show.
    for (const bool overwrite : {false, true}) {
        auto written = write_picture_file(target, overwrite ? "second" : "first", overwrite, {}, PathLinks::Followed,
                                          platform::Unconfined{target});
        ASSERT_TRUE(written) << written.error().with_causes();
        EXPECT_EQ(read_file(victim), "outside");
        // `symlink_status` looks at the name itself; a plain status would follow a link and report
        // the file behind it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(read_file(target), overwrite ? "second" : "first");
    }
    EXPECT_TRUE(leftovers(project.path()).empty());

    // An agent's export writes the path it checked: a link put at it since
    // is replaced, and one put on the way refused.
    const fs::path planted = project.path() / "planted.png";
    fs::create_symlink(victim, planted);
    // The link is the last part of the path here: with links refused it is replaced by a regular
    // file, and what it pointed to keeps its content.
    auto replaced = write_picture_file(planted, "agent's", true, {}, PathLinks::Refused, platform::Unconfined{planted});
    ASSERT_TRUE(replaced) << replaced.error().with_causes();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted)));
    EXPECT_EQ(read_file(planted), "agent's");
    fs::create_directory_symlink(outside.path(), project.path() / "away");
    // Here the link is a folder on the way. The file exists behind it and overwriting is allowed,
    // so a missing file or a taken name cannot be why the write fails.
    EXPECT_FALSE(write_picture_file(project.path() / "away" / "victim.txt", "agent's", true, {}, PathLinks::Refused,
                                    platform::Unconfined{project.path() / "away" / "victim.txt"}));
    EXPECT_EQ(read_file(victim), "outside");
}

// An agent swaps the opened picture, or a folder on its way, for a link:
// writing over the original stays inside the workspace, where a link may be
// followed, and never reaches the file outside.
TEST(PictureSaving, replacing_the_original_stays_inside_its_workspace) {
    // One way of changing the folder after the picture was opened. `swap` gets the workspace first
    // and the folder outside it second; `opened` and `written` are relative to the workspace.
    struct Case {
        const char* name;
        fs::path opened;
        std::function<void(const fs::path& p, const fs::path& o)> swap;
        // Empty when the replace is refused; else the file that gets the result.
        fs::path written;
    };
    const Case cases[] = {
        {"link at the name leading out",
         "pic.png",
         [](const fs::path& p, const fs::path& o) {
             fs::remove(p / "pic.png");
             fs::create_symlink(o / "victim.png", p / "pic.png");
         },
         {}},
        {"folder on the way leading out",
         "img/pic2.png",
         [](const fs::path& p, const fs::path& o) {
             fs::rename(p / "img", p / "x");
             fs::create_directory_symlink(o / "imgdir", p / "img");
         },
         {}},
        {"link at the name staying inside", "pic.png",
         [](const fs::path& p, const fs::path&) {
             fs::rename(p / "pic.png", p / "kept.png");
             fs::create_symlink(p / "kept.png", p / "pic.png");
         },
         "kept.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qm_test::TempDir dir;
        // The two folders are siblings, so nothing in O counts as inside the workspace P.
        const fs::path p = dir.mkdir("P");
        const fs::path o = dir.mkdir("O");
        fs::create_directory(p / "img");
        fs::create_directory(o / "imgdir");
        write_png(p / c.opened, 6, 4);
        write_png(o / "victim.png", 6, 4);
        write_png(o / "imgdir" / "pic2.png", 6, 4);
        // The pictures written here share one size and so the same bytes. This one reading serves
        // for both files outside and, in the last case, for the original before its turn.
        const std::string before = read_file(o / "victim.png");
        const std::vector<fs::path> workspace{p};
        Opened opened(p / c.opened, workspace);
        ASSERT_TRUE(opened.doc.read(opened.app).decoded);
        opened.turn();
        // The swap comes after the document has opened and decoded the picture, so the replace
        // meets a path that has changed under it.
        c.swap(p, o);
        auto replaced = finish(opened.app, opened.doc.read(opened.app).replace_original(opened.app));
        EXPECT_EQ(read_file(o / "victim.png"), before);
        EXPECT_EQ(read_file(o / "imgdir" / "pic2.png"), before);
        if (c.written.empty()) {
            ASSERT_FALSE(replaced);
            // The reason may sit deeper in the chain of causes, so the whole chain is searched,
            // not the top message alone.
            EXPECT_NE(replaced.error().with_causes().find("leads outside " + p.string() + "."), std::string::npos)
                << replaced.error().with_causes();
        } else {
            ASSERT_TRUE(replaced) << replaced.error().with_causes();
            EXPECT_TRUE(fs::is_symlink(p / c.opened));
            EXPECT_NE(read_file(p / c.written), before);
        }
    }
}

TEST(PictureSaving, writing_over_refuses_what_it_would_lose) {
    qm_test::TempDir dir;
    const fs::path path = dir.path() / "deep.png";
    // A format of 16 bits a channel makes Qt write a 16-bit PNG, a depth that writing over would
    // lose.
    QImage deep(3, 3, QImage::Format_RGBA64);
    deep.fill(Qt::red);
    deep.save(QString::fromStdString(path.string()), "PNG");
    Opened opened(path);
    // The refusal is the call's direct result; no task has to be run to its end for it.
    auto refused = save_over(opened.doc, opened.app);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "writing over it would lose its 16-bit colour; save a copy instead");

    const fs::path raw = dir.path() / "scan.raw";
    // The file holds this one word and no picture data.
    std::ofstream(raw) << "farbfeld";
    Opened unknown(raw);
    refused = save_over(unknown.doc, unknown.app);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Quillmarch cannot write this file's format; save a copy instead");
}

TEST(AppIcons, the_set_goes_into_a_new_folder_with_every_file) {
    qm_test::TempDir dir;
    // With "AppIcons" and "AppIcons 2" taken, the set must go into "AppIcons 3" rather than mix
    // with what is there.
    fs::create_directory(dir.path() / "AppIcons");
    fs::create_directory(dir.path() / "AppIcons 2");
    Picture wide(300, 100);
    for (std::size_t i = 0; i < wide.pixels.size(); i += 4) wide.pixels[i + 3] = 255;
    auto set = make_app_icons(wide, dir.path());
    ASSERT_TRUE(set) << set.error().with_causes();
    EXPECT_EQ(*set, dir.path() / "AppIcons 3");
    for (const char* file : {"android/mipmap-xxxhdpi/ic_launcher.png", "android/play-store-512.png",
                             "ios/AppIcon.appiconset/Contents.json", "macos/AppIcon.iconset/icon_512x512@2x.png",
                             "web/favicon.ico", "web/icon-512.png"})
        EXPECT_TRUE(fs::exists(*set / file)) << file;
    // An exact size: a change to the text written into this file has to change the number too.
    EXPECT_EQ(fs::file_size(*set / "ios/AppIcon.appiconset/Contents.json"), 216u);
    const QImage store(QString::fromStdString((*set / "ios/AppIcon.appiconset/AppIcon-1024.png").string()));
    // A 300 by 100 picture centred in a 1024 square covers about rows 341 to 683. Point (5, 5) is
    // in the filling above it, which must be white, and (512, 512) is in the picture itself, which
    // is black.
    EXPECT_EQ(store.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(store.pixel(512, 512), qRgb(0, 0, 0));
    const QImage favicon(QString::fromStdString((*set / "web/favicon.ico").string()));
    EXPECT_FALSE(favicon.isNull());
}

// A picture on a drive (a folder declared one, which the guard takes for a
// drive) is first read on the drive's own thread, from the folder the
// document holds: the checked build stops at a read of it on a shared
// worker. With the drive held, a shared worker still runs a local job, and
// the document says by the drive's deadline that the drive does not answer;
// read again once it answers, it opens.
TEST(PictureOnADrive, the_first_read_is_the_drive_s_and_a_held_drive_says_so_by_its_deadline) {
    qm_test::TempDir dir;
    // Resolved before it is declared, so that the drive's root and the path opened below are
    // spelled alike even if the temporary folder is reached through a link.
    const fs::path nas = fs::canonical(dir.path()) / "nas";
    fs::create_directory(nas);
    write_png(nas / "shot.png", 6, 4);
    platform::set_declared_drives({{.root = nas.string(), .name = "box:/srv", .lane = "box"}});
    runtime::TestApp app(runtime::TestApp::Options{.background_threads = 2});
    // Starts at zero, so the job posted to the lane "box" blocks that thread until `release`. The
    // job shares ownership, so the semaphore lives as long as either side needs it.
    auto held = std::make_shared<std::binary_semaphore>(0);
    remote::drive_look_threads(app)->post("box", [held] { held->acquire(); });
    auto doc = open_image_document(app, nas / "shot.png", std::nullopt);
    auto local = app.background().spawn([] { return 7; });
    EXPECT_EQ(app.block_on(local), 7);
    // Before the deadline the document has neither a picture nor an error: it is still waiting.
    app.run_until_idle();
    EXPECT_FALSE(doc.read(app).decoded);
    EXPECT_FALSE(doc.read(app).open_error);
    // Moves the test's clock on by the deadline, so the test need not wait that long.
    app.advance_clock(remote::look_deadline);
    ASSERT_TRUE(app.run_until([&] { return doc.read(app).open_error.has_value(); }));
    const std::string sentence = *doc.read(app).open_error;
    held->release();
    EXPECT_NE(sentence.find("Cannot reach box:/srv"), std::string::npos) << sentence;
    EXPECT_NE(sentence.find("does not answer"), std::string::npos) << sentence;

    // The lane is free again, so a second read on the same document can succeed; the document need
    // not be opened anew.
    read_picture(doc, app);
    ASSERT_TRUE(app.run_until([&] { return doc.read(app).decoded; }));
    EXPECT_EQ(doc.read(app).width, 6u);
    // The declared drives are set without the app, so they are cleared here to keep them from
    // later tests in the process.
    platform::set_declared_drives({});
}

}  // namespace
}  // namespace studio
