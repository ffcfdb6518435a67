/*
 * Exercises a deck's calls over real sockets, as its owner and as a guest holding a share, and
 * checks the replies together with what ends up on disk. A fixture writes a small site, registers
 * the deck kind and opens the share; its request helpers build raw HTTP text and split the reply
 * into status, head and body. Notices of changes arrive on a channel that the tests drain for a
 * set time. The last two tests skip HTTP and use the deck kind directly, to check its cache and
 * its folder watches.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <sys/inotify.h>

#include "artifact_server/tests/served.h"
#include "artifacts/library.h"
#include "files.h"
#include "slides/deck_kind.h"
#include "test_support/file_size_limit.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {
namespace fs = std::filesystem;
using artifacts::testing::Served;

// The real eight-byte PNG signature followed by plain text: enough for the upload to accept it as
// a picture, though nothing could draw it.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

// Status 0 means no readable reply came, so a failed connection shows up as a wrong status in the
// test.
struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

// In "HTTP/1.1 200 OK" the code sits at bytes 9 to 11. Without a blank line the whole text counts
// as head and the body stays empty.
Reply parse(const std::string& raw) {
    Reply reply;
    if (raw.size() > 12) reply.status = std::atoi(raw.substr(9, 3).c_str());
    const std::size_t end = raw.find("\r\n\r\n");
    reply.head = raw.substr(0, end);
    if (end != std::string::npos) reply.body = raw.substr(end + 4);
    return reply;
}

// A POST states its length even when empty, as undo does with 0. The extra text is pasted in as it
// is, so each header in it must end with its own CRLF.
std::string request_bytes(const std::string& method, const std::string& target, const std::string& host,
                          const std::string& body, const std::string& extra) {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
           (method == "POST" || !body.empty() ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "") +
           "\r\n" + body;
}

using testing::read_file;

// One deck served on a real socket, with the deck kind registered and a
// guest's share open on 127.0.0.2.
struct DeckServer {
    // The share's address has to be in the settings before the server starts, hence the
    // initializer rather than the constructor's body.
    Served served{[] {
        auto settings = artifacts::testing::test_settings();
        settings.network = {127, 0, 0, 2};
        return settings;
    }()};
    runtime::Receiver<DeckNotice> notices;
    std::shared_ptr<DeckKind> kind;
    // Stays 0 when the share could not be opened, which a test using guests can assert on.
    std::uint16_t guest_port = 0;
    // The same value opens the share and goes into the guest's cookie; a difference would lock the
    // guest out.
    const std::string key = "kkkkkkkkkkkkkkkkkkkkkkkkkk";

    // The order counts: the site's files exist first, then the kind is registered and set on the
    // running server, and only then is the artifact read back and shared.
    DeckServer() {
        served.site("deck.json", "{\"title\":\"Plan\",\"slides\":[{\"file\":\"slides/one.html\"}]}\n");
        served.site("deck.css", ".slide {}\n");
        served.site("slides/one.html", "<section class=\"slide\"><h2>One</h2></section>\n");
        auto [sender, receiver] = runtime::unbounded_channel<DeckNotice>();
        notices = std::move(receiver);
        auto disk = files::DiskWatch::start();
        DeckKindOptions options;
        // A watch that cannot start leaves a null pointer rather than failing here; the test that
        // needs watching asserts it for itself.
        options.disk = disk ? *disk : nullptr;
        // The kind is registered with one of these servers, so a strong pointer in its callback
        // could form a cycle that keeps both alive.
        std::weak_ptr<artifacts::Servers> weak = served.servers;
        options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
            auto servers = weak.lock();
            auto server = servers ? servers->find_room(id) : nullptr;
            // Shares ownership of the server while pointing at the room inside it, so the room
            // stays valid as long as someone holds it.
            return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
        };
        options.notices = std::move(sender);
        kind = std::make_shared<DeckKind>(std::move(options));
        artifacts::register_kind(*served.server()->kinds, "slides", kind);
        {
            auto server = served.server();
            // The server is already running, so its kind is changed under the lock.
            std::unique_lock lock(server->kind_lock);
            server->kind = "slides";
        }
        const artifacts::Artifact artifact = *artifacts::read_artifact(served.folder);
        if (auto port = served.servers->share_on_network({artifact}, artifact, key, true)) guest_port = *port;
    }
    fs::path site() const { return served.folder / "site"; }

    Reply owner(const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& extra = "") const {
        return parse(artifacts::testing::ask(served.port, request_bytes(method, target, served.host(), body, extra)));
    }
    // Sends the share's key as a cookie, closes the sending side to mark the end of the request,
    // then reads until the server closes. A failed send is not checked here, as it shows in the
    // reply.
    Reply guest(const std::string& method, const std::string& target, const std::string& body = "") const {
        artifacts::Fd fd = artifacts::testing::connect_to(guest_port, {127, 0, 0, 2});
        if (!fd) return {};
        (void)artifacts::send_all(
            fd.get(), request_bytes(method, target, "192.0.2.1:1", body, "Cookie: artifact_abc234=" + key + "\r\n"));
        ::shutdown(fd.get(), SHUT_WR);
        return parse(artifacts::testing::read_until_closed(fd.get()));
    }
    // Every notice that arrives within `wait`.
    std::vector<DeckNotice> notices_for(std::chrono::milliseconds wait) {
        // Keeps collecting for the whole time even after a notice has come, so that an unwanted
        // second one is caught too. Each call therefore costs its full wait.
        std::vector<DeckNotice> got;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            while (auto notice = notices.try_recv()) got.push_back(std::move(*notice));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return got;
    }
    // The mark of the file as the live deck now holds it, or empty text if the deck has no such
    // file. Sent as a change's base, it says which content the edit started from.
    std::string mark(const std::string& path) {
        return kind->live_deck(served.id, served.folder)->file(path)
                   ? mark_of(kind->live_deck(served.id, served.folder)->file(path))
                   : "";
    }
};

// All rows run in order against one deck and share its state, so moving a row can change what
// another one gets.
TEST(DeckCalls, every_call_answers_as_its_asker_may) {
    DeckServer deck;
    ASSERT_NE(deck.guest_port, 0);
    const std::string not_owner = "only the deck's owner changes it";
    const std::string no_call = "a deck has no such call";
    const std::string refused_media = "a slide shows pictures";
    const std::string too_big = "that file is empty, or larger than 200 MB";
    const std::string not_page = "is not a file of the deck's that the page writes";
    // The path is pasted into the JSON unescaped, so a row must escape it for JSON itself: the row
    // with four backslashes in its source sends two, which JSON reads as one. The empty base names
    // no file, so the change is not held to be stale.
    auto change = [](const std::string& path) {
        return "{\"changes\":[{\"path\":\"" + path + "\",\"text\":\"x\"}],\"base\":{},\"label\":\"\"}";
    };
    // The answer is a piece of text that the body must contain; an empty one matches any body.
    struct Case {
        const char* method;
        std::string call;
        bool guest;
        std::string body;
        int status;
        std::string answer;
    };
    // Guests get 403 even for a call that does not exist, such as Kit, where the owner gets 404.
    // Call names are matched exactly, case included. Undo comes before any change has gone in, so
    // it still reports canUndo as false, and the comment listed by the last row as c1 is the one
    // added by the row before it.
    const Case cases[] = {
        {"GET", "kit", false, "", 200, "\"looks\":[{\"id\":\"paper\""},
        {"GET", "deck", false, "", 200, "\"canUndo\":false,\"canRedo\":false}"},
        {"HEAD", "deck", false, "", 200, ""},
        {"GET", "kit", true, "", 200, "\"layouts\""},
        {"GET", "deck", true, "", 200, "\"files\":{\"deck.css\""},
        {"HEAD", "deck", true, "", 200, ""},
        {"GET", "comments", true, "", 403, not_owner},
        {"POST", "change", true, change("slides/one.html"), 403, not_owner},
        {"POST", "undo", true, "", 403, not_owner},
        {"GET", "Kit", true, "", 403, not_owner},
        {"GET", "Kit", false, "", 404, no_call},
        {"GET", "deck/", false, "", 404, no_call},
        {"GET", "abc", false, "", 404, no_call},
        {"GET", "abcdefghi", false, "", 404, no_call},
        {"GET", "tell", false, "", 404, no_call},
        {"GET", "undo", false, "", 404, no_call},
        {"POST", "deck", false, "", 404, no_call},
        {"POST", "kit", false, "", 404, no_call},
        {"PUT", "comments", false, "", 404, no_call},
        {"POST", "app/app.css", false, "", 405, "the page's files are only read"},
        {"GET", "app/index.html", false, "", 404, "The page has no such file."},
        {"GET", "app/font/Nope.ttf", false, "", 404, "The app has no such font."},
        {"GET", "app/fonts.css", false, "", 200, "/_artifact/slides/app/font/Inter-Regular.otf"},
        {"GET", "app/core.js", true, "", 200, "export"},
        {"POST", "tell", false, "[1,2]", 204, ""},
        {"POST", "tell", false, "{\"selection\":", 400, "what is told is JSON"},
        {"POST", "undo", false, "", 200, "\"canUndo\":false"},
        {"POST", "media?name=Team%20Photo%20(1).PNG", false, png, 200, "{\"path\":\"media/team-photo-1-"},
        {"POST", "media?name=a.woff2", false, "wOF2 font", 200, ".woff2\"}"},
        {"POST", "media?name=!!.png", false, png, 200, "media/file-"},
        {"POST", "media?name=noext", false, png, 415, refused_media},
        {"POST", "media?name=dot.", false, png, 415, refused_media},
        {"POST", "media?name=a.mkv", false, "", 415, refused_media},
        {"POST", "media?name=a.png", false, "", 413, too_big},
        {"POST", "media?name=a.png", false, std::string(upload_limit + 1, 'x'), 413, too_big},
        {"POST", "media?name=a.png", false, "\xFF\xD8\xFF jpeg", 415, "that file is not the png file"},
        {"POST", "import?name=deck.key", false, "x", 422, "slides are made from a PowerPoint file (.pptx)"},
        {"POST", "import?name=Plan.pptx", false, "", 422, too_big},
        // Kept before the making of slides, which this program leaves to the deck tools.
        {"POST", "import?name=Quarterly%20Plan.PPTX", false, "PK", 422, "does not make slides"},
        {"POST", "import?name=%21%21.pptx", false, "PK", 422, "does not make slides"},
        {"POST", "change", false, "{", 400, "a change is JSON"},
        {"POST", "change", false, change("media/x.png"), 400, not_page},
        {"POST", "change", false, change("slides/../x.html"), 400, not_page},
        {"POST", "change", false, change(".hidden"), 400, not_page},
        {"POST", "change", false, change("slides/a:b.html"), 400, not_page},
        {"POST", "change", false, change("slides/a\\\\b.html"), 400, not_page},
        {"POST", "change", false, "{\"changes\":[],\"base\":{\"deck.css\":\"0\"}}", 409, "{\"stale\":[\"deck.css\"]}"},
        {"POST", "comments", false, "nope", 400, "a comment is JSON"},
        {"POST", "comments", false, "[]", 400, "comments take add, reply, resolve and delete, not ``"},
        {"POST", "comments", false, "{\"op\":\"add\",\"file\":\"slides/one.html\",\"text\":\"  \"}", 400,
         "a comment says something"},
        {"POST", "comments", false,
         "{\"op\":\"add\",\"file\":\"slides/one.html\",\"text\":\" Shorter \",\"agent\":true}", 200,
         "\"text\":\"Shorter\",\"at\":"},
        {"GET", "comments", false, "", 200, "[{\"id\":\"c1\",\"file\":\"slides/one.html\",\"author\":\"You\""},
    };
    for (const Case& c : cases) {
        const std::string target = "/_artifact/slides/" + c.call;
        const Reply reply = c.guest ? deck.guest(c.method, target, c.body) : deck.owner(c.method, target, c.body);
        // Expectations rather than assertions, so one wrong row does not hide the rows after it.
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.call << (c.guest ? " (guest)" : "") << "\n"
                                          << reply.head << "\n"
                                          << reply.body.substr(0, 300);
        EXPECT_NE(reply.body.find(c.answer), std::string::npos)
            << c.method << " " << c.call << (c.guest ? " (guest)" : "") << ": " << reply.body.substr(0, 300);
        // The method is a C string, so it is compared as text through std::string and not by
        // address. HEAD rows have an empty answer, which would match anything, so the missing body
        // is checked here.
        if (c.method == std::string("HEAD")) {
            EXPECT_TRUE(reply.body.empty()) << c.call;
        }
    }
    // A guest gets the deck's files but not its undo state, which the owner's reply does contain.
    EXPECT_EQ(deck.guest("GET", "/_artifact/slides/deck").body.find("canUndo"), std::string::npos);
    // Where slides/../x.html would have landed had its path been followed.
    EXPECT_FALSE(fs::exists(deck.site() / "x.html"));
    // The empty upload was refused before anything was kept.
    EXPECT_FALSE(fs::exists(deck.served.folder / "references" / "Plan.pptx"));
    // The import was answered with 422, yet the file had been stored by then, with the space in
    // its name turned into a dash and its ending in lower case.
    EXPECT_EQ(read_file(deck.served.folder / "references" / "Quarterly-Plan.pptx"), "PK");
    // The name !!.pptx has no character worth keeping, so the file falls back to the name deck.
    EXPECT_TRUE(fs::exists(deck.served.folder / "references" / "deck.pptx"));
}

// Each title holds text that could break out of a script, or be altered on the way into the page.
// The deck's settings must come back from the page with the title exactly as it was written.
TEST(DeckCalls, the_page_keeps_hostile_titles_as_text) {
    DeckServer deck;
    const std::string titles[] = {"Plan <!--<script> draft", "</script><script>alert(1)</script>", "__CONFIG__",
                                  "&amp;", "line\u2028ends\u2029here"};
    for (const std::string& title : titles) {
        // The manifest is rewritten while the server runs, so every request has to pick up the
        // title of its own round.
        artifacts::Artifact artifact = *artifacts::read_artifact(deck.served.folder);
        artifact.manifest.title = title;
        ASSERT_TRUE(artifacts::write_manifest(artifact));
        const Reply page = deck.owner("GET", "/?app=0");
        ASSERT_EQ(page.status, 200) << title;
        const std::size_t start = page.body.find("window.DECK = ");
        const std::size_t end = page.body.find(";\r\n", start);
        // 14 is the length of "window.DECK = ", so the slice starts at the JSON and stops before
        // the semicolon.
        const std::string json = page.body.substr(start + 14, end - start - 14);
        // Without these three characters in raw form, no title can open or close a tag inside the
        // script. They have to travel as JSON escapes.
        EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
        // The two separators end a line in a script older engines run.
        EXPECT_EQ(json.find("\u2028"), std::string::npos) << json;
        EXPECT_EQ(json.find("\u2029"), std::string::npos) << json;
        auto config = base::parse_json(json);
        ASSERT_TRUE(config) << json;
        // Parsing undoes the escapes, so this shows that nothing was lost or doubled, as &amp;
        // would be if it were escaped for HTML.
        EXPECT_EQ((*config)["title"], title);
        EXPECT_EQ((*config)["embedded"], true);
        EXPECT_NE(page.body.find("src=\"/_artifact/slides/app/editor.js\""), std::string::npos);
        // Searches the whole page, since the title may also stand outside the settings.
        EXPECT_EQ(page.body.find("<script>alert"), std::string::npos) << title;
    }
    // A guest who asks for the preview and render pages still gets the viewer, with preview turned
    // off; the owner's render request below gets the render script.
    const Reply viewer = deck.guest("GET", "/?preview=1&render=1");
    EXPECT_NE(viewer.body.find("/_artifact/client.js?guest"), std::string::npos);
    EXPECT_NE(viewer.body.find("app/viewer.js"), std::string::npos);
    EXPECT_NE(viewer.body.find("\"preview\":false"), std::string::npos);
    EXPECT_NE(deck.owner("GET", "/index.html?render=x&audience=1").body.find("app/render.js"), std::string::npos);
}

TEST(DeckCalls, a_page_edit_is_saved_undone_and_told_to_the_program) {
    DeckServer deck;
    const std::string one = "slides/one.html";
    // Taken before the edit, because both requests below send it as their base: it is right for
    // the first and outdated for the second.
    const std::string base = deck.mark(one);
    const Reply changed = deck.owner("POST", "/_artifact/slides/change",
                                     "{\"changes\":[{\"path\":\"" + one +
                                         "\",\"text\":\"<section>Two</section>\"}],"
                                         "\"base\":{\"" +
                                         one + "\":\"" + base + "\"},\"label\":\"Typed on slide 1\"}");
    ASSERT_EQ(changed.status, 200) << changed.body;
    // A fresh deck is at version 1, so the first change makes it 2.
    EXPECT_NE(changed.body.find("{\"version\":2,\"marks\":{\"" + one + "\":\""), std::string::npos) << changed.body;
    EXPECT_NE(changed.body.find("\"canUndo\":true,\"canRedo\":false}"), std::string::npos);
    EXPECT_EQ(read_file(deck.site() / one), "<section>Two</section>");
    // The same base again is stale now.
    const Reply stale = deck.owner(
        "POST", "/_artifact/slides/change",
        "{\"changes\":[{\"path\":\"" + one + "\",\"text\":\"x\"}],\"base\":{\"" + one + "\":\"" + base + "\"}}");
    EXPECT_EQ(stale.status, 409);
    // The refused change left no step behind, so one undo goes straight back to the original text.
    const Reply undone = deck.owner("POST", "/_artifact/slides/undo");
    EXPECT_EQ(undone.status, 200);
    EXPECT_NE(undone.body.find("\"canUndo\":false,\"canRedo\":true"), std::string::npos) << undone.body;
    EXPECT_EQ(read_file(deck.site() / one), "<section class=\"slide\"><h2>One</h2></section>\n");
    // The wait also gives the folder watch time to speak up. The exact list below shows that the
    // refused change told nothing and that the deck's own writes were not reported as outside
    // ones.
    const auto notices = deck.notices_for(std::chrono::milliseconds(500));
    std::vector<std::string> told;
    for (const auto& [id, value] : notices) told.push_back(base::to_json_text(value));
    EXPECT_EQ(told, (std::vector<std::string>{"{\"changed\":\"page\"}", "{\"changed\":\"undo\"}"}));
}

// The two pictures differ only in their last four bytes, so name and size alone cannot tell them
// apart.
TEST(DeckCalls, two_uploads_of_one_name_and_size_keep_both_pictures) {
    DeckServer deck;
    const std::string first = png + "AAAA";
    const std::string second = png + "BBBB";
    const Reply a = deck.owner("POST", "/_artifact/slides/media?name=p.png", first);
    const Reply again = deck.owner("POST", "/_artifact/slides/media?name=p.png", first);
    // The same bytes under the same name lead to the same path, not to a second copy.
    EXPECT_EQ(a.body, again.body);
    // Another picture that happens to share the name gets a name of its own.
    const std::string forced = media_name("p.png", first);
    fs::rename(deck.site() / forced, deck.site() / "kept.png");
    std::ofstream(deck.site() / forced, std::ios::binary) << second;
    const Reply b = deck.owner("POST", "/_artifact/slides/media?name=p.png", first);
    // Cutting four characters removes .png, so a path ending in x.png is expected to become
    // x-2.png.
    EXPECT_NE(b.body.find(forced.substr(0, forced.size() - 4) + "-2.png"), std::string::npos) << b.body;
    // The file that already held the name keeps its bytes.
    EXPECT_EQ(read_file(deck.site() / forced), second);
    // A drawing runs no script on the deck's origin.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";
    // The drawing is accepted and found under the name made from its unchanged bytes; it is the
    // header sent along with it that stops the script.
    const Reply drawn = deck.owner("POST", "/_artifact/slides/media?name=d.svg", svg);
    ASSERT_EQ(drawn.status, 200) << drawn.body;
    const Reply shown = deck.guest("GET", "/" + media_name("d.svg", svg));
    EXPECT_EQ(shown.status, 200) << shown.head;
    EXPECT_NE(shown.head.find("Content-Security-Policy: script-src 'none'"), std::string::npos) << shown.head;
}

// Every file under the folder with its bytes, to see that nothing changed.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    // Keyed by path relative to the folder, so comparing two such maps shows added, removed and
    // altered files alike.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    return files;
}

// Past the size this process may write, as on a full disk: the folder's
// failure is the server's (5xx), so the page sends the change again, and
// once the room is back that change goes in.
TEST(DeckCalls, a_change_the_folder_cannot_take_is_the_servers_failure_and_goes_in_once_it_can) {
    DeckServer deck;
    // 8192 bytes lie well over the 1024 allowed below, while the files written by the fixture are
    // far smaller.
    const std::string words(8192, 'w');
    const std::string change = "{\"changes\":[{\"path\":\"slides/one.html\",\"text\":\"<section>" + words +
                               "</section>\"}],\"base\":{},\"label\":\"\"}";
    // Set only after the server is up, so its setup is not affected.
    qm_test::FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.set());
    const Reply refused = deck.owner("POST", "/_artifact/slides/change", change);
    // Lifted before the checks, so the limit cannot get in the way of the test's own output.
    limit.lift();
    EXPECT_EQ(refused.status, 500) << refused.body;
    // The old slide is still whole: a failed write leaves neither a cut-off file nor an empty one.
    EXPECT_EQ(read_file(deck.site() / "slides" / "one.html"), "<section class=\"slide\"><h2>One</h2></section>\n");

    // Exactly the same request succeeds now, so the failure left nothing behind that blocks it.
    const Reply taken = deck.owner("POST", "/_artifact/slides/change", change);
    EXPECT_EQ(taken.status, 200) << taken.body;
    EXPECT_NE(read_file(deck.site() / "slides" / "one.html").find(words), std::string::npos);
}

TEST(DeckCalls, a_folder_swapped_for_a_link_out_of_the_artifact_is_neither_read_nor_written) {
    struct Case {
        std::string linked;  // under the artifact's folder
        std::string victim;  // a file outside, as the site would serve it
    };
    // The link takes the place of the slides folder, of the media folder, and of the whole site.
    const Case cases[] = {
        {"site/slides", "slides/victim.html"}, {"site/media", "media/victim.svg"}, {"site", "deck.json"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linked);
        // A new server and a new outside folder for each case, so one link cannot affect the next.
        DeckServer deck;
        qm_test::TempDir outside;
        const std::string file = fs::path(c.victim).filename().string();
        outside.write(file, file == "deck.json" ? "{\"title\":\"victim\",\"slides\":[]}\n" : "victim");
        const fs::path place = deck.served.folder / c.linked;
        // A new deck has no media folder yet, so there may be nothing to move aside.
        if (fs::exists(place)) fs::rename(place, deck.served.folder / "kept");
        fs::create_directory_symlink(outside.path(), place);
        const auto before = files_under(outside.path());

        const Reply read = deck.owner("GET", "/_artifact/slides/deck");
        EXPECT_EQ(read.body.find("victim"), std::string::npos) << read.body;
        const Reply served = deck.owner("GET", "/" + c.victim);
        EXPECT_EQ(served.body.find("victim"), std::string::npos) << served.body;
        // A change, or an upload, refused says why; the others still go in.
        const auto refused = [&](const std::string& folder) { return c.linked == "site" || c.linked == folder; };
        // One path inside slides and one directly in the site: with only slides linked the first
        // is refused and the second goes in, and with only media linked both go in.
        for (const std::string path : {"slides/evil.html", "deck.css"}) {
            const Reply changed = deck.owner("POST", "/_artifact/slides/change",
                                             "{\"changes\":[{\"path\":\"" + path + "\",\"text\":\"evil\"}]}");
            if (refused(path == "deck.css" ? "site" : "site/slides")) {
                // The folder's failure, not the change's: the page tries again.
                EXPECT_EQ(changed.status, 500) << path;
                EXPECT_NE(changed.body.find("leads outside"), std::string::npos) << changed.body;
            } else {
                EXPECT_EQ(changed.status, 200) << path << ": " << changed.body;
            }
        }
        const Reply upload = deck.owner("POST", "/_artifact/slides/media?name=p.png", png);
        if (refused("site/media")) {
            // An upload is answered with 403 here, where a change gets 500 for the same cause.
            EXPECT_EQ(upload.status, 403) << upload.body;
            EXPECT_NE(upload.body.find("leads outside"), std::string::npos) << upload.body;
        } else {
            EXPECT_EQ(upload.status, 200) << upload.body;
        }
        // Nothing outside was created, altered or removed, whatever the replies said.
        EXPECT_EQ(files_under(outside.path()), before);
    }
}

// The script is wrapped in single quotes for the shell, so it must not contain any itself. The
// result is 0 when every step joined by && succeeded.
int run(const std::string& script) { return std::system(("sh -c '" + script + "'").c_str()); }

TEST(DeckWatch, outside_writes_are_announced_once_and_reads_not_at_all) {
    DeckServer deck;
    // The first request opens the live deck and with it the watch; writes made earlier would go
    // unnoticed.
    ASSERT_EQ(deck.owner("GET", "/_artifact/slides/deck").status, 200);
    ASSERT_TRUE(deck.kind->is_watching(deck.served.id));
    const std::string site = deck.site().string();
    // Waits 700 ms each time and counts only outside notices, so those about the page's own edits
    // are left out.
    auto outside_notices = [&] {
        std::size_t count = 0;
        for (const auto& [id, value] : deck.notices_for(std::chrono::milliseconds(700)))
            if (value == base::Json{{"changed", "outside"}}) ++count;
        return count;
    };
    // Writes a temporary file and renames it over the slide, as many editors save; the several
    // disk events must add up to one notice.
    ASSERT_EQ(run("cd " + site + " && printf two > slides/one.tmp && mv slides/one.tmp slides/one.html"), 0);
    EXPECT_EQ(outside_notices(), 1u);
    // An append in place, the other common way to write a file.
    ASSERT_EQ(run("cd " + site + " && printf three >> slides/one.html"), 0);
    EXPECT_EQ(outside_notices(), 1u);
    ASSERT_EQ(run("cd " + site + " && for i in 1 2 3 4 5 6 7 8 9 10; do printf s$i > slides/s$i.html; done"), 0);
    // Ten files may be noticed in more than one batch, so only a lower bound is certain.
    EXPECT_GE(outside_notices(), 1u);
    auto live = deck.kind->live_deck(deck.served.id, deck.served.folder);
    // deck.json, deck.css and slides/one.html plus the ten new slides make 13; the temporary file
    // is gone through its rename.
    EXPECT_EQ(live->snapshot().files.size(), 13u);
    const Reply edit = deck.owner("POST", "/_artifact/slides/change",
                                  "{\"changes\":[{\"path\":\"slides/s1.html\",\"text\":\"by hand\"}]}");
    ASSERT_EQ(edit.status, 200);
    // The page's own write also reaches the watched folder, but must not come back as an outside
    // change.
    EXPECT_EQ(outside_notices(), 0u);
    // Noted before the files are read, to show that reading moves the version no more than it
    // sends notices.
    const std::uint64_t version = live->version();
    ASSERT_EQ(run("cat " + site + "/slides/*.html " + site + "/deck.json > /dev/null"), 0);
    EXPECT_EQ(outside_notices(), 0u);
    EXPECT_EQ(live->version(), version);
    // The outside steps are undone like the page's own.
    ASSERT_EQ(deck.owner("POST", "/_artifact/slides/undo").status, 200);
    // Undoing the page's edit brings back the text the shell wrote, so the outside content had
    // been taken into the history.
    EXPECT_EQ(read_file(deck.site() / "slides/s1.html"), "s1");
}

// With room for 24, opening d0 to d24 pushes out exactly one deck. Whether a deck is still watched
// tells whether it is still kept.
TEST(DeckWatch, the_cache_keeps_24_decks_and_drops_the_least_used) {
    qm_test::TempDir dir;
    auto disk = files::DiskWatch::start();
    ASSERT_TRUE(disk);
    DeckKindOptions options;
    options.disk = *disk;
    DeckKind kind(std::move(options));
    for (int i = 0; i < 25; ++i) {
        dir.write("d" + std::to_string(i) + "/site/deck.json", "{}");
        (void)kind.live_deck("d" + std::to_string(i), dir.path() / ("d" + std::to_string(i)));
        // Asks for d0 again while it is the only deck, so it is still the least recently used one
        // when d24 arrives.
        if (i == 0) (void)kind.live_deck("d0", dir.path() / "d0");
    }
    EXPECT_TRUE(kind.is_watching("d24"));
    EXPECT_FALSE(kind.is_watching("d0"));
    EXPECT_TRUE(kind.is_watching("d1"));
    // A deck whose folder is missing still has a live deck, unwatched.
    auto missing = kind.live_deck("gone", dir.path() / "gone");
    // Version 1 is where every live deck starts, even one with nothing to read.
    EXPECT_EQ(missing->version(), 1u);
    EXPECT_FALSE(kind.is_watching("gone"));
}

TEST(DeckWatch, a_folder_past_the_systems_watches_gives_an_unwatched_deck_and_one_warning) {
    // Has to exist before the deck is opened, or the warning would be missed.
    qm_test::LogCapture log;
    qm_test::TempDir dir;
    dir.write("d/site/slides/one.html", "<section></section>");
    // Enough for one folder only, while this deck has both site and site/slides to watch.
    int allowed = 1;
    auto disk = files::DiskWatch::start({.add_watch = [&allowed](int fd, const char* path, std::uint32_t mask) {
        // The first call finds 1 and goes through to the system; the second finds 0 and fails, as
        // do all later ones.
        if (allowed-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, path, mask);
    }});
    ASSERT_TRUE(disk);
    DeckKindOptions options;
    options.disk = *disk;
    DeckKind kind(std::move(options));
    auto deck = kind.live_deck("d", dir.path() / "d");
    // The slide is loaded all the same: running out of watches costs the deck its notices, not its
    // content.
    EXPECT_NE(deck->file("slides/one.html"), nullptr);
    // Having only some of its folders watched counts as not watched at all.
    EXPECT_FALSE(kind.is_watching("d"));
    EXPECT_EQ(log.messages("WARN", "qm_slides::kind").size(), 1u);
}

}  // namespace
}  // namespace slides
