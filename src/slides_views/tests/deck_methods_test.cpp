/*
 * Drives the deck methods by name through the control registry, as a caller would, and compares
 * their answers word for word. The fixture builds a hub on a temporary library, a deck kind and an
 * importer that records what it is handed; its helpers turn an answer or an error into one string.
 * Tests of slide picking, of choosing slides to picture and of shrinking pictures call the
 * functions directly and need no fixture. Many tests build on earlier steps within themselves, so
 * the order of their calls matters.
 */
#include "slides_views/deck_methods.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QBuffer>
#include <QImage>
#include <fstream>

#include "artifacts/hub.h"
#include "control/registry.h"
#include "files/disk_watch.h"
#include "platform/root.h"
#include "runtime/test_app.h"
#include "test_support/temp_dir.h"

namespace slides_views {
namespace {
namespace fs = std::filesystem;
using artifacts::Artifact;
using artifacts::Artifacts;

// The one id the fixture's host knows; tests use other ids, such as 8 and -7, for a workspace that
// does not exist.
constexpr std::int64_t workspace = 7;

// The hub of decks over a library, in a program whose workspace 7 has one
// folder; `own_folder` turns that folder into a deck's own.
class DeckMethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist before it can be held on the next step.
        fs::create_directories(project);
        // The workspace's folder is held, as the workspace model holds it.
        ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(project)));
        artifacts::Hub::init(work.path() / "library", app);
        artifacts::HubHost host;
        // The lambda reads `own_folder` at each call, so a test can turn the workspace into a
        // deck's own chat halfway through by setting it. Any id but 7 has no project.
        host.project = [this](std::int64_t id, runtime::App&) -> std::optional<artifacts::HubHost::Project> {
            if (id != workspace) return std::nullopt;
            return artifacts::HubHost::Project{"Site", {own_folder.value_or(project)}};
        };
        artifacts::Hub::set_host(std::move(host), app);
        // Lets the work queued by the hub's start finish before the deck kind is added on top of
        // it.
        app.run_until_idle();
        // The kind gets the sending end and `Decks` the receiving end, which is how notices about
        // decks travel from one to the other.
        auto [sender, receiver] = runtime::unbounded_channel<slides::DeckNotice>();
        slides::DeckKindOptions options;
        options.disk = disk;
        options.notices = sender;
        kind = std::make_shared<slides::DeckKind>(std::move(options));
        Decks::init(app, kind, std::move(receiver),
                    [this](const fs::path& kept, slides::LiveDeck&, bool) -> base::Result<std::string> {
                        // The importer is given a copy of the file checked, under its name.
                        std::ifstream in(kept, std::ios::binary);
                        // Name and bytes are recorded together, so a test can tell both that the
                        // right file was chosen and that its content arrived whole.
                        imported.push_back(kept.filename().string() + ": " +
                                           std::string(std::istreambuf_iterator<char>(in), {}));
                        return std::string("imported");
                    });
    }
    base::Result<base::Json> call(const std::string& method, base::Json params) {
        // `block_on` yields an empty value when the reply does not come; that becomes an ordinary
        // error, so a test fails with a text instead of reading nothing.
        auto value = app.block_on(control::call_method(method, std::move(params), app).reply);
        if (!value) return base::fail("the call did not end");
        return std::move(*value);
    }
    // Refusals come back with "error: " in front, which lets one string comparison cover success
    // and failure alike.
    std::string text_of(const std::string& method, base::Json params) {
        auto answer = call(method, std::move(params));
        return answer ? (*answer)["text"].get<std::string>() : "error: " + answer.error().message();
    }
    // Creates the deck through the method itself and then looks up the hub's record by the
    // returned id, so tests get the real folder and manifest.
    Artifact make(const std::string& title) {
        auto made = call("deck.create", {{"project_id", workspace}, {"title", title}});
        EXPECT_TRUE(made) << made.error().with_causes();
        return *artifacts::Hub::artifacts_entity(app)->read(app).find((*made)["id"].get<std::string>());
    }

    // Members are built in the order they are declared: `work` must come before `project`, whose
    // path is made from it. Being first it is also destroyed last, after the app and the disk
    // watch.
    qm_test::TempDir work;
    fs::path project = work.path() / "site";
    std::optional<fs::path> own_folder;
    runtime::TestApp app;
    std::shared_ptr<files::DiskWatch> disk = files::DiskWatch::start().value();
    std::shared_ptr<slides::DeckKind> kind;
    // The files the import was handed, as it was handed them.
    std::vector<std::string> imported;
};

TEST(PickSlide, numbers_and_file_names_choose_one_slide) {
    std::vector<slides::SlideRef> slides(3);
    slides[0].file = "slides/cover.html";
    slides[1].file = "slides/plan.html";
    slides[2].file = "slides/end.html";
    // Numbers count from 1, as JSON numbers or as text with spaces and a plus sign, so " +3 " is
    // the third slide. A name may leave out the folder and the ending but must match in case.
    // Zero, fractions, numbers past the end, booleans and null choose nothing.
    const std::pair<base::Json, std::optional<std::string>> cases[] = {
        {1, "slides/cover.html"},
        {3, "slides/end.html"},
        {"3", "slides/end.html"},
        {" +3 ", "slides/end.html"},
        {0, std::nullopt},
        {"0", std::nullopt},
        {99, std::nullopt},
        {-1, std::nullopt},
        {2.5, std::nullopt},
        {"cover", "slides/cover.html"},
        {"slides/cover", "slides/cover.html"},
        {"slides/cover.html", "slides/cover.html"},
        {"../deck.json", std::nullopt},
        {"Cover", std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [value, file] : cases) EXPECT_EQ(pick_slide(slides, value), file) << value.dump();
}

TEST_F(DeckMethodsTest, every_method_is_entered_and_the_guide_answers) {
    for (const char* name : {"deck.guide", "deck.look", "deck.comments", "deck.import", "deck.create", "deck.list"})
        EXPECT_TRUE(control::ControlRegistry::global(app).find(name)) << name;
    // The guide takes no arguments, so an empty array does for the parameters.
    EXPECT_TRUE(text_of("deck.guide", base::Json::array()).starts_with("# Quillmarch Slides"));
}

TEST_F(DeckMethodsTest, creation_checks_its_arguments_and_the_list_follows) {
    EXPECT_EQ(text_of("deck.list", {{"project_id", workspace}}),
              "This workspace has no deck yet. deck_create makes one.");
    // 7.0 equals the workspace's number but is not a JSON integer, so it counts as missing. 8 is
    // an integer the host does not know, which gets a different refusal. A title of blanks counts
    // as no title.
    const std::pair<base::Json, std::string> refused[] = {
        {base::Json::array(), "error: missing `project_id`"},
        {{{"project_id", 7.0}, {"title", "A"}}, "error: missing `project_id`"},
        {{{"project_id", 8}, {"title", "A"}}, "error: this chat has no workspace to make a deck for"},
        {{{"project_id", workspace}, {"title", " \t "}},
         "error: `title` is required: what the deck is called (the user can rename it)"},
        {{{"project_id", workspace}, {"title", "A"}, {"look", "dark"}},
         "error: `look` is one of paper, midnight, clean, forest, bold, slate"},
    };
    for (const auto& [params, text] : refused) EXPECT_EQ(text_of("deck.create", params), text) << params.dump();

    // Runs of white space inside the title shrink to one space and the ends are trimmed, giving
    // "Plan B". The look is accepted in spite of its capitals and spaces.
    auto made = call("deck.create", {{"project_id", workspace}, {"title", "  Plan\n\tB "}, {"look", " FOREST "}});
    ASSERT_TRUE(made) << made.error().with_causes();
    const Artifact plan_b = *artifacts::Hub::artifacts_entity(app)->read(app).find((*made)["id"].get<std::string>());
    EXPECT_EQ(plan_b.manifest.title, "Plan B");
    EXPECT_EQ(plan_b.manifest.source, (artifacts::Source{workspace, "Site", project}));
    EXPECT_TRUE((*made)["text"].get<std::string>().starts_with("Made the deck “Plan B” (deck `" + plan_b.manifest.id));
    // With a single deck there is nothing to confuse it with, so the answer leaves out the hint
    // about other decks; the next creation must carry it.
    EXPECT_EQ((*made)["text"].get<std::string>().find("other deck"), std::string::npos);

    // Far over the limit, to show that a long title is shortened rather than refused.
    const std::string long_title(300, 'P');
    EXPECT_TRUE(text_of("deck.create", {{"project_id", workspace}, {"title", long_title}})
                    .ends_with(" This workspace has 1 other deck: the deck_ tools work on the one changed last unless "
                               "`deck` names one (deck_list shows them)."));
    EXPECT_NE(text_of("deck.list", {{"project_id", workspace}}).find("“" + std::string(120, 'P') + "” (deck"),
              std::string::npos)
        << "the title keeps its first 120 characters";
    // Two decks exist by now. The remark about the deck changed last must be followed directly by
    // "2. ", which pins it to the first entry.
    const std::string listing = text_of("deck.list", {{"project_id", workspace}});
    EXPECT_NE(listing.find("1. “"), std::string::npos) << listing;
    EXPECT_NE(listing.find(", 0 slides, in "), std::string::npos) << listing;
    EXPECT_NE(listing.find(" (changed last: the deck_ tools work on this one unless `deck` names another)\n2. "),
              std::string::npos)
        << listing;
    EXPECT_FALSE(listing.ends_with("\n"));
}

TEST_F(DeckMethodsTest, a_deck_is_found_by_id_then_title_then_part_of_its_title) {
    // With no decks at all, leaving out `deck` gets the longer advice, while naming one gets a
    // short refusal.
    EXPECT_EQ(
        resolve_deck({{"project_id", workspace}}, app).error().message(),
        "this workspace has no deck yet. Make one with deck_create (a title is enough); the deck_ tools then work on "
        "it. (A deck made under Quillmarch → Artifacts → Slides has a chat of its own.)");
    EXPECT_EQ(resolve_deck({{"project_id", workspace}, {"deck", "x"}}, app).error().message(),
              "this workspace has no deck yet: make one with deck_create");
    // The three titles overlap on purpose: "Plan" is also part of "Plan B", and the third title
    // contains the first deck's id. Each lookup below therefore has more than one candidate or
    // shows which rule wins.
    const Artifact plan = make("Plan");
    const Artifact plan_b = make("Plan B");
    const Artifact named_by_id = make(plan.manifest.id + " x");
    // Gives the id of the deck found or the refusal's text, so both can be compared in the same
    // way.
    const auto found = [&](const char* deck) {
        auto resolved = resolve_deck({{"project_id", workspace}, {"deck", deck}}, app);
        return resolved ? resolved->artifact.manifest.id : resolved.error().message();
    };
    // Case and outer spaces do not count, and a whole title wins over a partial one: "Plan B"
    // holds "plan" too but is not chosen.
    EXPECT_EQ(found(" plan "), plan.manifest.id);
    // Ids are letters and digits: a part with a space can only be a title's.
    EXPECT_EQ(found("n b"), plan_b.manifest.id);
    EXPECT_EQ(found(plan.manifest.id.c_str()), plan.manifest.id) << "the id comes before a title holding it";
    EXPECT_TRUE(found("zzz").starts_with("this workspace has no deck “zzz”. Its decks: “")) << found("zzz");
    // The first 28 characters end at the "y" of "yet", enough to tell this refusal from the one
    // that quotes an unknown deck's name.
    EXPECT_EQ(resolve_deck({{"project_id", -7}}, app).error().message().substr(0, 28), "this workspace has no deck y");

    // An edit on disk is in the live copy once the deck is resolved.
    auto live = kind->live_deck(plan.manifest.id, plan.folder);
    { std::ofstream(artifacts::site_folder(plan) / "deck.css") << "body{}"; }
    // The stream above sits in its own block so that the file is closed, and its bytes written,
    // before the deck is resolved. `live` was taken before the edit, so the next check shows that
    // the same copy was brought up to date.
    ASSERT_TRUE(resolve_deck({{"project_id", workspace}, {"deck", "Plan"}}, app));
    EXPECT_EQ(*live->file("deck.css"), "body{}");

    // In a deck's own chat the deck is that one, whatever `deck` says, and
    // no other deck is made there.
    own_folder = plan_b.folder.string() + "/";
    // The folder was given with a slash at its end and must still be recognised as the deck's.
    // "Plan" is another deck's exact title, yet the answer is Plan B.
    EXPECT_EQ(found("Plan"), plan_b.manifest.id);
    // No title is passed, and the refusal is still about the chat: that check comes before the one
    // for a title.
    EXPECT_TRUE(
        text_of("deck.create", {{"project_id", workspace}}).starts_with("error: this chat is the deck “Plan B”'s own"));
    EXPECT_TRUE(text_of("deck.list", {{"project_id", workspace}}).starts_with("1. “Plan B”"));
    EXPECT_EQ(text_of("deck.list", {{"project_id", workspace}}).find("2. "), std::string::npos);
}

// An agent's import reads only inside the workspace's folders and the
// deck's own; what lies elsewhere, and what is not there at all, get one
// refusal that tells nothing of it.
TEST_F(DeckMethodsTest, an_import_reads_only_inside_the_workspace_and_the_deck) {
    // The only deck in the workspace, so the imports below need not name it.
    const Artifact deck = make("Talk");
    qm_test::TempDir outside;
    const fs::path secret = outside.write("secret.pptx", "not for agents");
    fs::create_directories(project / "refs");
    // Both links lie inside the workspace but lead out of it, one to a file and one to a whole
    // folder. A check of the path's text alone would let them through.
    fs::create_symlink(secret, project / "refs/linked.pptx");
    fs::create_symlink(outside.path(), project / "away");
    const fs::path own = project / "refs/talk.pptx";
    { std::ofstream(own) << "slides"; }
    { std::ofstream(artifacts::site_folder(deck) / "given.pptx") << "slides"; }
    const auto import = [&](const std::string& path) {
        return text_of("deck.import", {{"project_id", workspace}, {"path", path}});
    };
    // The path is repeated exactly as it was asked for, not as resolved, so the answer does not
    // reveal where a link leads.
    const auto refusal = [](const std::string& path) {
        return "error: no file to import at " + path +
               ": an agent imports only files inside this workspace's folders or the deck's own";
    };
    // Existing and missing files outside must get the same text, or the answer would tell which of
    // them exist. The last path climbs out of the workspace and comes back in, so it ends at the
    // linked file.
    for (const std::string& path :
         {secret.string(), (outside.path() / "missing.pptx").string(), std::string("/etc/shadow"),
          std::string("refs/linked.pptx"), std::string("away/secret.pptx"), std::string("../../etc/passwd"),
          (project / "refs/missing.pptx").string(), (project / "refs/../../site/refs/linked.pptx").string()})
        EXPECT_EQ(import(path), refusal(path)) << path;
    // The refusals must come before the importer is called, not from it.
    EXPECT_TRUE(imported.empty());

    // A relative path is looked up in the workspace's folder and, as "given.pptx" shows, in the
    // deck's own site folder. An absolute path with a "." in it is accepted as well.
    EXPECT_EQ(import("refs/talk.pptx"), "imported");
    EXPECT_EQ(import((project / "refs/./talk.pptx").string()), "imported");
    EXPECT_EQ(import("given.pptx"), "imported");
    EXPECT_EQ(imported, (std::vector<std::string>{"talk.pptx: slides", "talk.pptx: slides", "given.pptx: slides"}));
}

TEST_F(DeckMethodsTest, comments_are_listed_answered_and_resolved) {
    const Artifact deck = make("Talk");
    const base::Json params = {{"project_id", workspace}};
    EXPECT_EQ(text_of("deck.comments", params), "The deck has no comments.");
    // One comment points at an element and one has an empty element and label; the second is later
    // described as being on "the slide".
    for (const auto& [element, label] : {std::pair{"t1", "Title"}, std::pair{"", ""}}) {
        ASSERT_TRUE(kind->change_comments(
            deck.manifest.id, deck.folder,
            {{"op", "add"}, {"file", "slides/a.html"}, {"element", element}, {"label", label}, {"text", "Bigger"}},
            "Ann"));
    }
    const std::vector<slides::Comment> comments = slides::read_comments(deck.folder);
    ASSERT_EQ(comments.size(), 2u);
    const std::string first = comments[0].id;
    const std::string second = comments[1].id;
    // Lays the extra fields over a copy of the common parameters, so one call's fields do not leak
    // into the next.
    const auto with = [&](base::Json extra) {
        base::Json all = params;
        all.update(extra);
        return text_of("deck.comments", all);
    };
    // Blank text is refused, but a blank author is accepted and shows up as "Agent" in the listing
    // further down.
    EXPECT_EQ(with({{"op", "reply"}, {"id", first}, {"text", " "}}), "error: `text` is required: what you answer");
    EXPECT_EQ(with({{"op", "reply"}, {"id", first}, {"text", " Done soon "}, {"author", "   "}}),
              "Answered " + first + ".");
    EXPECT_EQ(with({{"op", "resolve"}, {"id", second}, {"text", " Done "}, {"author", " Bo "}}),
              "Resolved " + second + ".");
    // The operation must match in case, unlike the look given to deck.create.
    EXPECT_EQ(with({{"op", "List"}}), "error: deck_comments takes list, reply and resolve, not `List`");
    EXPECT_EQ(with({{"op", "resolve"}, {"id", "c999"}}), "error: there is no comment c999");
    // Leaving out `op` lists the comments. The resolved one is counted but not shown, so it has to
    // be read from the deck's folder afterwards.
    EXPECT_EQ(with(base::Json::object()),
              "1 open, 1 resolved.\n- " + first +
                  " on slides/a.html (Title, data-id=\"t1\"), by Ann: Bigger\n    Agent: Done soon\n");
    const std::vector<slides::Comment> after = slides::read_comments(deck.folder);
    // The text given when resolving is kept as a reply. It is trimmed, while the author " Bo "
    // keeps its spaces, hence the five spaces before the name and the one after it.
    EXPECT_EQ(slides::comment_line(after[1]),
              "- " + second + " on slides/a.html (the slide), by Ann: Bigger\n     Bo : Done\n");
}

TEST(LookRequest, render_chooses_the_slides_to_picture) {
    std::vector<slides::SlideRef> slides(20);
    // File names count from 1 like slide numbers, so number 3 is s3.html; the second slide is then
    // renamed to be found by name.
    for (std::size_t i = 0; i < slides.size(); ++i) slides[i].file = fmt::format("slides/s{}.html", i + 1);
    slides[1].file = "slides/cover.html";
    // A list keeps its order and its repeats and skips what matches no slide: 3, "cover", 3 and 99
    // give three files. "ALL" is neither the word "all" nor a slide's name, so it gives none.
    const std::pair<base::Json, std::vector<std::string>> cases[] = {
        {nullptr, {}},
        {"ALL", {}},
        {0, {}},
        {true, {}},
        {base::Json::array({3, "cover", 3, 99}), {"slides/s3.html", "slides/cover.html", "slides/s3.html"}},
        {"cover", {"slides/cover.html"}},
    };
    for (const auto& [render, files] : cases) EXPECT_EQ(slides_to_picture(slides, &render), files) << render.dump();
    // A null pointer means that `render` was not given, which is a different input from the JSON
    // null above but has the same result.
    EXPECT_TRUE(slides_to_picture(slides, nullptr).empty());
    const base::Json all = "all";
    EXPECT_EQ(slides_to_picture(slides, &all).size(), 20u) << "the method keeps the first 8 and counts 20";
}

TEST(LookRequest, pictures_wider_than_1280_are_shrunk_and_others_come_back_as_they_were) {
    const auto png = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // The buffer must be open for writing before the image is saved; what it receives lands in
        // `bytes`.
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    };
    const auto size_of = [](const std::string& bytes) {
        const QImage image = QImage::fromData(QByteArray::fromStdString(bytes));
        return std::pair{image.width(), image.height()};
    };
    EXPECT_EQ(size_of(shrink_slide_picture(png(1920, 1080))), (std::pair{1280, 720}));
    // Sizes are cut down, not rounded up: 1080 × 1280 / 1921 is about 719.6 and gives 719. The
    // width comes out as 1279, one below the limit.
    EXPECT_EQ(size_of(shrink_slide_picture(png(1921, 1080))), (std::pair{1279, 719}));
    EXPECT_EQ(size_of(shrink_slide_picture(png(2560, 1440))), (std::pair{1280, 720}));
    const std::string narrow = png(1280, 720);
    // Compares the bytes and not just the size, so a picture exactly 1280 wide must not be encoded
    // again. Bytes that are no picture also come back unchanged.
    EXPECT_EQ(shrink_slide_picture(narrow), narrow);
    EXPECT_EQ(shrink_slide_picture("not a picture"), "not a picture");
}

TEST_F(DeckMethodsTest, a_look_reads_a_fresh_page_report_and_says_when_there_is_none) {
    const Artifact deck = make("Talk");
    const fs::path site = artifacts::site_folder(deck);
    fs::create_directories(site / "slides");
    { std::ofstream(site / "slides/a.html") << "<section class=\"slide\"><h2>Hello</h2></section>"; }
    {
        // The second slide names a file that is not written, which gives the look a missing file
        // to report, along with a skipped slide and one without notes.
        std::ofstream(site / "deck.json")
            << R"({"title": "Talk", "slides": [{"file": "slides/a.html", "notes": "Say hi"},)"
            << R"( {"file": "slides/b.html", "skip": true}]})";
    }
    const base::Json params = {{"project_id", workspace}};
    const std::string header = fmt::format("Deck “Talk”: 2 slides, 1920 × 1080 px, in {}.\n", site.string());
    const std::string unmeasured =
        "The deck's page is not open (or did not answer in time), so nothing was measured: what fits is not known.\n";

    // No page has reported and no window is open to draw in.
    auto first =
        call("deck.look", {{"project_id", workspace}, {"render", base::Json::array({1, 2, 1, 2, 1, 2, 1, 2, 1, 2})}});
    // Ten entries were asked for though there are two slides; repeats count, so the request goes
    // over the limit of 8 and the answer says so.
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_EQ((*first)["text"],
              header + "1. slides/a.html\n2. slides/b.html (no notes, skipped, its file is missing)\n" + unmeasured +
                  "\nNo pictures: no window is open to draw the deck in.\nPictures of the first 8 "
                  "slides asked for; ask for the others by number.");
    EXPECT_EQ((*first)["images"], base::Json::array());

    // A report of the version the look asks about counts; so do the stage,
    // the open comments and the hand changes, which are told once.
    auto live = kind->find_live(deck.manifest.id);
    ASSERT_TRUE(live);
    // The 5 among the issues is no text, and no line is expected for it in the look's answer.
    base::Json report = {
        {"version", live->version()},
        {"slides", {{{"file", "slides/a.html"}, {"title", "Hello"}, {"issues", {"Text runs off the slide.", 5}}}}}};
    live->set_report(report);
    live->set_selection(base::Json{{"file", "slides/a.html"}, {"tag", "h2"}, {"text", "Hello"}, {"path", "h2"}});
    ASSERT_TRUE(kind->change_comments(deck.manifest.id, deck.folder,
                                      {{"op", "add"}, {"file", "slides/a.html"}, {"text", "Bigger"}}, "Ann"));
    slides::Deck record = slides::read_deck_json(*live);
    // This edit stands for a change by the user's hand. The report is then stamped with the
    // version as it is after the edit, because one carrying the earlier version would not count.
    ASSERT_TRUE(live->apply({{"slides/a.html", "<section class=\"slide\"><h2>Hi</h2></section>"}}, {}, "Text edited"));
    report["version"] = live->version();
    live->set_report(report);
    const std::string id = slides::read_comments(deck.folder).front().id;
    // The title is still "Hello" although the file now says "Hi": it comes from the page's report,
    // not from the slide's HTML.
    const std::string measured = header +
                                 "1. slides/a.html — “Hello”\n   ! Text runs off the slide.\n"
                                 "2. slides/b.html (no notes, skipped, its file is missing)\n"
                                 "2 things to fix (marked !), then look again.\n"
                                 "On the stage: slide 1 (slides/a.html); selected: <h2> “Hello” at `h2`.\n"
                                 "Open comments (1):\n- " +
                                 id + " on slides/a.html (the slide), by Ann: Bigger\n";
    // The order of these two looks matters. The first tells of the hand change and thereby uses it
    // up, so the second must give the same text without that sentence.
    EXPECT_EQ(text_of("deck.look", params),
              measured +
                  "Since you last looked the user changed the deck by hand (Text edited): read a file again "
                  "before you change it.\n");
    EXPECT_EQ(text_of("deck.look", params), measured);

    // A report of an older version, or one whose version is no count, is not.
    for (const base::Json& version :
         {base::Json(live->version() - 1), base::Json(-1), base::Json("9"), base::Json(2.5)}) {
        report["version"] = version;
        live->set_report(report);
        const std::string text = text_of("deck.look", params);
        // Both halves are needed: the look must say that nothing was measured and must also leave
        // out the title that the rejected report carries.
        EXPECT_NE(text.find(unmeasured), std::string::npos) << version.dump();
        EXPECT_EQ(text.find("— “Hello”"), std::string::npos) << version.dump();
    }

    // A deck.json that does not read shows as an empty deck, and says so.
    { std::ofstream(site / "deck.json") << "{\"title\": "; }
    // The file is cut off in the middle of its JSON. The name "Talk" still appears because it does
    // not depend on deck.json, and the selection on the stage is still reported.
    const std::string broken = text_of("deck.look", params);
    EXPECT_TRUE(broken.starts_with(
        fmt::format("Deck “Talk”: 0 slides, 1920 × 1080 px, in {}.\n! deck.json cannot be read as JSON: the deck shows "
                    "as empty until it can.\nNo slides yet.\nOn the stage",
                    site.string())))
        << broken;
}

}  // namespace
}  // namespace slides_views
