/*
 * Drives a board's calls against a running server as its owner, as a guest and as two pages in one
 * room, and reads back the answers, the files, the messages to the app and the events queued for
 * the pages. A save names the mark of the text it was made on, and the mark of what one step wrote
 * is the base of the next, so the order of calls within a test matters. Failures are made on the
 * file system itself: a folder where board.json should be, a link, a folder renamed away. The
 * watch limit is tested on a board kind of its own, without a server.
 */
#include "boards/board_kind.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "board_server.h"
#include "boards/document.h"
#include "test_support/temp_dir.h"

namespace boards {
namespace {
using namespace testing;

// A small board with a single note. Another id gives another text and so another mark, which is
// how the tests tell boards apart. The id is pasted in unescaped, so it must hold no quotes or
// backslashes.
std::string board_with(std::string_view id) {
    return "{\n  \"elements\": [\n    {\n      \"id\": \"" + std::string(id) +
           "\",\n      \"type\": \"sticky\"\n    }\n  ]\n}\n";
}

TEST(BoardRoutes, every_route_answers_as_its_asker_may) {
    // The title has characters that HTML must escape, which the page checks below look for.
    BoardServer board("a<b & c");
    // The guest rows go through a port of their own; without it they would test nothing.
    ASSERT_NE(board.guest_port, 0);
    // Pictures of the board's site, put there before the cases ask for them: one with capitals in
    // its name, one with two dots in a row, and one that is no more than a PNG signature.
    fs::create_directories(board.site() / "media");
    std::ofstream(board.site() / "media" / "Drawing.SVG") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
    std::ofstream(board.site() / "media" / "a..b.svg") << "<svg/>";
    std::ofstream(board.site() / "media" / "photo.png") << png_signature;
    const std::string not_owner = "only the board's owner changes it";
    // One call and what must come of it, asked by the guest or by the owner.
    struct Case {
        const char* method;
        std::string target;
        bool guest;
        std::string body;
        int status;
        std::string answer;  // a part of the body, or of the head when it starts with "head:"
    };
    // The rows share one board and run in order, and the checks after the loop read what they
    // left: the selection told, the thumbnail sent, the photo uploaded. Limits are tried at their
    // edge: a tell of one byte over tell_limit gets 413, and a picture with 7 of the signature's 8
    // bytes gets 415. Names are matched by case, so Main.js is not found. A guest may read the
    // board and its page but gets 403 for each changing call tried.
    const Case cases[] = {
        {"GET", "/_artifact/whiteboard/board", true, "", 200, "\"mark\":\"9876e6d66fc5b647\",\"text\":"},
        {"POST", "/_artifact/whiteboard/tell", true, "{}", 403, not_owner},
        {"POST", "/_artifact/whiteboard/save", true, "{}", 403, not_owner},
        {"POST", "/_artifact/whiteboard/media?name=a.png", true, png_signature, 403, not_owner},
        {"POST", "/_artifact/whiteboard/picture?for=export", true, png_signature, 403, not_owner},
        {"GET", "/_artifact/whiteboard/save", false, "", 404, "a board has no such call"},
        {"POST", "/_artifact/whiteboard/undo", false, "", 404, "a board has no such call"},
        {"GET", "/_artifact/whiteboard/app/Main.js", false, "", 404, "The page has no such file."},
        {"POST", "/_artifact/whiteboard/app/main.js", false, "", 405, "the page's files are only read"},
        {"GET", "/_artifact/whiteboard/app/board.css", true, "", 200, "head:text/css; charset=utf-8"},
        {"GET", "/media/Drawing.SVG", false, "", 200,
         "head:Content-Security-Policy: sandbox; default-src 'none'; style-src 'unsafe-inline'"},
        {"GET", "/media/a..b.svg", false, "", 404, "The board has no such picture."},
        {"GET", "/media/a%20b.svg", false, "", 404, "The board has no such picture."},
        {"GET", "/media/photo.png", false, "", 200, "head:image/png"},
        {"POST", "/_artifact/whiteboard/tell", false, std::string(tell_limit + 1, ' '), 413,
         "that is too much to tell"},
        {"POST", "/_artifact/whiteboard/tell", false, "[1]", 400, "what is told is a JSON object"},
        {"POST", "/_artifact/whiteboard/tell", false, "{\"selection\": {\"ids\": [\"n1\"]}, \"share\": true}", 204, ""},
        {"POST", "/_artifact/whiteboard/tell", false, "{\"elements\": 3}", 204, ""},
        {"POST", "/_artifact/whiteboard/picture?for=other", false, png_signature, 400,
         "a picture is for the thumbnail or for export"},
        {"POST", "/_artifact/whiteboard/picture?for=thumbnail", false, png_signature.substr(0, 7), 415,
         "the picture of a board is a PNG"},
        {"POST", "/_artifact/whiteboard/picture?for=thumbnail", false, png_signature, 204, ""},
        {"POST", "/_artifact/whiteboard/media?name=My%20Photo%20(1).JPG", false, "jpeg bytes", 200,
         "{\"src\":\"media/MyPhoto1-"},
        {"POST", "/_artifact/whiteboard/media?name=noext", false, "x", 415,
         "a board takes pictures (png, jpg, gif, webp, svg)"},
        {"POST", "/_artifact/whiteboard/media?name=a.png", false, "", 413, "the picture is empty or too large"},
        {"POST", "/_artifact/whiteboard/save", false, "{", 400, "a save is JSON"},
        {"POST", "/_artifact/whiteboard/save", false, "{\"text\": \"{}\"}", 400, "a save has `text` and `base`"},
        {"POST", "/_artifact/whiteboard/save", false, save_body("[]", "x"), 400,
         "board.json has no list of `elements`"},
        {"GET", "/", false, "", 200, "<title>a&lt;b &amp; c</title>"},
        {"GET", "/index.html", true, "", 200, "client.js?guest"},
    };
    for (const Case& c : cases) {
        const Reply reply = c.guest ? board.guest(c.method, c.target, c.body) : board.owner(c.method, c.target, c.body);
        SCOPED_TRACE(std::string(c.method) + " " + c.target + (c.guest ? " (guest)" : ""));
        EXPECT_EQ(reply.status, c.status) << reply.head << "\n" << reply.body.substr(0, 300);
        // An empty answer is found in any body, so the rows that expect 204 check the status
        // alone.
        if (std::string_view(c.answer).starts_with("head:"))
            EXPECT_NE(reply.head.find(c.answer.substr(5)), std::string::npos) << reply.head;
        else
            EXPECT_NE(reply.body.find(c.answer), std::string::npos) << reply.body.substr(0, 300);
    }
    const Reply page = board.owner("GET", "/?app=1");
    EXPECT_NE(
        page.body.find(R"(window.BOARD = {"id":"abc234","owner":true,"app":"Quillmarch","title":"a\u003cb \u0026 c",)"
                       R"("embedded":true,"preview":false};)"),
        std::string::npos)
        << page.body;
    EXPECT_NE(page.head.find("Content-Security-Policy: img-src 'self' data: blob:"), std::string::npos);
    // The selection is kept and nothing else of that tell is sent.
    EXPECT_EQ(board.kind->selection_of("abc234"), base::parse_json("{\"ids\": [\"n1\"]}").value());
    std::vector<std::string> bodies;
    // Of all the calls above, only the accepted thumbnail may send a message. Gathering for 100 ms
    // gives a stray one time to show.
    for (const BoardMessage& m : board.messages_for(100ms)) bodies.push_back(base::to_json_text(m.body));
    EXPECT_EQ(bodies, std::vector<std::string>{R"({"picture":"thumbnail"})"});
    // Taking a picture hands it over and forgets it, so the second call gives nothing.
    EXPECT_EQ(board.kind->take_picture("abc234", "thumbnail"), png_signature);
    EXPECT_EQ(board.kind->take_picture("abc234", "thumbnail"), std::nullopt);
    // The same bytes under the same name are kept under the same name.
    const Reply again = board.owner("POST", "/_artifact/whiteboard/media?name=My%20Photo%20(1).JPG", "jpeg bytes");
    // The name the server answers is a path under the site folder, so it can be looked up there as
    // it stands.
    const std::string src = base::parse_json(again.body)->at("src");
    EXPECT_EQ(src, "media/" + *board_media_name("My Photo (1).JPG", "jpeg bytes"));
    EXPECT_EQ(read_file(board.site() / src), "jpeg bytes");
    // A name of 50 letters is cut to 40; with the dash that follows, the first 41 characters are
    // known.
    EXPECT_EQ(board_media_name(std::string(50, 'a') + ".png", "x")->substr(0, 41), std::string(40, 'a') + "-");
}

// A title is a string of the page's script whatever it holds: nothing in it
// ends the element, opens a comment or ends a line of the script.
TEST(BoardRoutes, the_page_keeps_hostile_titles_as_text) {
    BoardServer board;
    // The titles hold tags, an opened comment, an entity written out, and the two Unicode line
    // separators, each of which could be taken for something other than text in a page or a
    // script.
    for (const std::string title : {"Plan <!--<script> draft", "</script><script>alert(1)</script>", "__CONFIG__",
                                    "&amp;", "line\u2028ends\u2029here"}) {
        SCOPED_TRACE(title);
        // The title is changed in the manifest on disk while the server runs, so the next page has
        // to show the new one.
        artifacts::Artifact artifact = *artifacts::read_artifact(board.served.folder);
        artifact.manifest.title = title;
        ASSERT_TRUE(artifacts::write_manifest(artifact));
        const Reply page = board.owner("GET", "/?app=1");
        ASSERT_EQ(page.status, 200);
        const std::size_t start = page.body.find("window.BOARD = ");
        ASSERT_NE(start, std::string::npos) << page.body;
        const std::size_t end = page.body.find(";</script>", start);
        // "window.BOARD = " is 15 characters long; the JSON runs from behind it to the semicolon
        // that closes the script.
        const std::string json = page.body.substr(start + 15, end - start - 15);
        // Escaping has to leave none of these three in the JSON: without "<" no tag, comment or
        // end of the script can form.
        EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
        EXPECT_EQ(json.find("\u2028"), std::string::npos) << json;
        EXPECT_EQ(json.find("\u2029"), std::string::npos) << json;
        const auto config = base::parse_json(json);
        ASSERT_TRUE(config) << json;
        // Escaped in the page, but read back to exactly the title given: nothing was dropped or
        // escaped twice.
        EXPECT_EQ((*config)["title"], title);
        EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
    }
}

TEST(BoardSaves, a_save_writes_against_its_mark_and_tells_the_other_pages) {
    BoardServer board;
    const std::string empty_mark = board.mark();
    // No board.json has been written yet, and the mark is that of an empty board without a title.
    EXPECT_EQ(empty_mark, file_mark(new_board_text("")));
    // A missing file is saved against the empty board's mark.
    const Reply first = board.save(board_with("a"), empty_mark);
    ASSERT_EQ(first.status, 200) << first.body;
    // The answer carries the mark of what was written, which the page needs as the base of its
    // next save.
    EXPECT_EQ(first.body, "{\"mark\":\"" + file_mark(board_with("a")) + "\"}");
    EXPECT_EQ(read_file(board.site() / "board.json"), board_with("a"));
    // The second page still stands on the empty board, so its save would overwrite "a". It is
    // refused with 409 and given the text now in the file.
    const Reply second = board.save(board_with("b"), empty_mark, BoardServer::second_page);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(base::parse_json(second.body)->at("text"), board_with("a"));
    // The page that saved is not told of its own save; the other page is, once. Reading the events
    // also takes them, so the later check on the second page sees only what came since.
    EXPECT_TRUE(BoardServer::board_events(*board.first).empty());
    ASSERT_EQ(BoardServer::board_events(*board.second).size(), 1u);
    // An equal text writes nothing and tells nobody.
    const Reply same = board.save(board_with("a"), file_mark(board_with("a")));
    EXPECT_EQ(same.status, 200);
    // Long enough for the disk watch to have reported the write as well. One message is left of
    // the three saves: one wrote, one was refused, one changed nothing.
    const auto messages = board.messages_for(400ms);
    ASSERT_EQ(messages.size(), 1u) << "the page's own save comes back as no outside change";
    EXPECT_EQ(base::to_json_text(messages[0].body), R"({"changed":"page"})");
    EXPECT_TRUE(BoardServer::board_events(*board.second).empty());
    // Counts the saves that changed the file and starts again from zero when taken.
    EXPECT_EQ(board.kind->take_hand_edits("abc234"), 1u);
    EXPECT_EQ(board.kind->take_hand_edits("abc234"), 0u);
    // 8 MiB of text passes the size check; one byte more does not.
    const std::string head = "{\"elements\": [], \"pad\": \"";
    // The opening, the padding and the two closing characters add up to exactly save_text_limit.
    const std::string big = head + std::string(save_text_limit - head.size() - 2, 'x') + "\"}";
    EXPECT_EQ(board.save(big, file_mark(board_with("a"))).status, 200);
    // A space keeps it valid JSON, so the size is the one thing that can be wrong with it.
    const Reply refused = board.save(big + " ", file_mark(big));
    EXPECT_EQ(refused.status, 413);
    EXPECT_NE(refused.body.find("the board is too large to keep"), std::string::npos);
}

// A save whose write fails is held until the file takes one; put back, it
// is written only over the board it was made on.
TEST(BoardSaves, a_refused_save_is_held_and_put_back_only_over_the_board_it_was_made_on) {
    BoardServer board;
    ASSERT_EQ(board.save(board_with("a"), board.mark()).status, 200);
    // A folder where the file is: neither read nor replaced.
    fs::rename(board.site() / "board.json", board.site() / "kept.json");
    // With a folder at that name the write fails whoever runs the test, root included, which
    // permission bits would not ensure.
    fs::create_directory(board.site() / "board.json");
    const Reply refused = board.save(board_with("b"), file_mark(board_with("a")));
    EXPECT_EQ(refused.status, 500) << refused.body;
    // The held change has all that is needed to put it back later: the board, its folder, the
    // text, and the mark it was made on.
    std::vector<UnsavedChange> held = board.kind->unsaved_changes();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].board_id, "abc234");
    EXPECT_EQ(held[0].folder, board.served.folder);
    EXPECT_EQ(held[0].text, board_with("b"));
    EXPECT_EQ(held[0].base, file_mark(board_with("a")));
    const UnsavedChange save = held[0];

    // Still refused, it is still held.
    EXPECT_FALSE(board.kind->put_back(save));
    fs::remove(board.site() / "board.json");
    fs::rename(board.site() / "kept.json", board.site() / "board.json");
    // The file is "a" again, the text this save was made on, so it may be written.
    EXPECT_EQ(board.kind->put_back(save), PutBack::Written);
    EXPECT_EQ(read_file(board.site() / "board.json"), board_with("b"));
    EXPECT_TRUE(board.kind->unsaved_changes().empty());
    EXPECT_EQ(BoardServer::board_events(*board.first).size(), 1u) << "the pages read the board again";
    // The file already has the text, so a second call writes nothing and says so.
    EXPECT_EQ(board.kind->put_back(save), PutBack::AlreadyThere);

    // A board changed since keeps its change; a board deleted takes none.
    ASSERT_EQ(board.save(board_with("c"), file_mark(board_with("b"))).status, 200);
    // The save was made on "a" and the file now holds "c"; writing it would lose "c".
    EXPECT_EQ(board.kind->put_back(save), PutBack::ChangedSince);
    EXPECT_EQ(read_file(board.site() / "board.json"), board_with("c"));
    // Same folder but an id that is not this board's: it must not be written into the board found
    // there.
    UnsavedChange elsewhere = save;
    elsewhere.board_id = "other1";
    EXPECT_EQ(board.kind->put_back(elsewhere), PutBack::BoardGone);
    EXPECT_EQ(read_file(board.site() / "board.json"), board_with("c"));
    const Reply again = board.save("not a board", file_mark(board_with("c")));
    EXPECT_EQ(again.status, 400);
    EXPECT_TRUE(board.kind->unsaved_changes().empty()) << "a save that is no board is the page's fault, not held";
}

// A change the page hands over as it is made is held until a save writes
// it, so that an ending at which the page cannot be reached keeps it; one
// handed over on the mark its own save just moved from is made on top of
// what that save wrote.
TEST(BoardSaves, a_handed_over_change_is_held_until_its_save_and_follows_the_pages_own_save) {
    BoardServer board;
    const std::string empty = board.mark();
    // What is held, as pairs of text and base mark, in a form that can be compared whole.
    const auto held = [&] {
        std::vector<std::pair<std::string, std::string>> all;
        for (const UnsavedChange& change : board.kind->unsaved_changes()) all.emplace_back(change.text, change.base);
        return all;
    };
    using Held = std::vector<std::pair<std::string, std::string>>;
    ASSERT_EQ(board.hand_over(board_with("a"), empty).status, 200);
    EXPECT_EQ(held(), (Held{{board_with("a"), empty}}));
    EXPECT_FALSE(fs::exists(board.site() / "board.json")) << "a change handed over writes nothing";
    // Replaces the change before it: a page hands over its whole text each time, so the latest
    // contains what the earlier ones had.
    ASSERT_EQ(board.hand_over(board_with("ab"), empty).status, 200);
    EXPECT_EQ(held(), (Held{{board_with("ab"), empty}})) << "the latest change of a board is held";

    // A save of an earlier text leaves the later change, now on its mark.
    ASSERT_EQ(board.save(board_with("a"), empty).status, 200);
    const std::string a = file_mark(board_with("a"));
    // The save moved the file from the empty mark to the mark of "a". Left on the old base, the
    // held "ab" would later be refused as made on another board.
    EXPECT_EQ(held(), (Held{{board_with("ab"), a}}));
    // Sent before the save's answer came back: still on the old mark.
    ASSERT_EQ(board.hand_over(board_with("abc"), empty).status, 200);
    // The base is moved on arrival, since it was this page's own save that went from the empty
    // mark to "a".
    EXPECT_EQ(held(), (Held{{board_with("abc"), a}}));
    // Another page's change on that old mark is not moved onto this one's.
    ASSERT_EQ(board.hand_over(board_with("x"), empty, BoardServer::second_page).status, 200);
    // The second page has not seen "a", so its change keeps the base it was made on. Moved to the
    // new mark, it could overwrite "a" as if it had taken it in. It also takes the place of the
    // first page's change, as one is held for a board.
    EXPECT_EQ(held(), (Held{{board_with("x"), empty}}));
    // The first page hands over again, now on the new mark, and its change is the held one for the
    // steps below.
    ASSERT_EQ(board.hand_over(board_with("abc"), a).status, 200);

    // Refused, the save's text is held as the change it is.
    fs::rename(board.site() / "board.json", board.site() / "kept.json");
    fs::create_directory(board.site() / "board.json");
    EXPECT_EQ(board.save(board_with("abc"), a).status, 500);
    EXPECT_EQ(held(), (Held{{board_with("abc"), a}})) << "one change a board";
    fs::remove(board.site() / "board.json");
    fs::rename(board.site() / "kept.json", board.site() / "board.json");
    // The same save, now that the file can be replaced: it is written and the held change goes.
    ASSERT_EQ(board.save(board_with("abc"), a).status, 200);
    EXPECT_EQ(held(), Held{}) << "the file holds it";
    ASSERT_EQ(board.hand_over(board_with("abc"), a).status, 200);
    // Still sent on the old base, but its text is what the file holds, so there is nothing to
    // lose.
    EXPECT_EQ(held(), Held{}) << "a change the file holds is none";

    // A body that is no JSON and a guest are turned away, and neither may leave anything held.
    EXPECT_EQ(board.owner("POST", "/_artifact/whiteboard/unsent", "{").status, 400);
    EXPECT_EQ(board.guest("POST", "/_artifact/whiteboard/unsent", save_body(board_with("g"), a)).status, 403);
    EXPECT_EQ(held(), Held{});

    // Closed without saving by the user's answer: nothing of it is held,
    // neither the handed-over change nor the refused save under it.
    ASSERT_EQ(board.hand_over(board_with("abcd"), a).status, 200);
    fs::rename(board.site() / "board.json", board.site() / "kept.json");
    fs::create_directory(board.site() / "board.json");
    // Two things now lie under one board: a refused save, "abcde", and a later hand-over,
    // "abcdef". The list shows one change for the board.
    EXPECT_EQ(board.save(board_with("abcde"), a).status, 500);
    ASSERT_EQ(board.hand_over(board_with("abcdef"), a).status, 200);
    const std::vector<UnsavedChange> both = board.kind->unsaved_changes();
    ASSERT_EQ(both.size(), 1u);
    // Let go by board, not by change: were only the later one dropped, the refused save under it
    // would come up in its place.
    board.kind->let_go_unsaved(both[0].board_id);
    EXPECT_EQ(held(), Held{});
    fs::remove(board.site() / "board.json");
    fs::rename(board.site() / "kept.json", board.site() / "board.json");
}

// Closed without saving while a page's change was still on its way: the
// change, arriving after the close, is neither held for a later ending nor
// written, whichever call carries it; a page loaded since is heard again.
TEST(BoardSaves, a_change_still_on_its_way_at_a_close_without_saving_is_neither_held_nor_written) {
    BoardServer board;
    const std::string empty = board.mark();
    ASSERT_EQ(board.save(board_with("kept"), empty).status, 200);
    const std::string kept = file_mark(board_with("kept"));
    // From here on, what the pages now in the room still send for this board is dropped.
    board.kind->let_go_unsaved("abc234");
    // The request is kept as a function so that it is sent when its row is reached, and the file
    // and the held changes can be looked at after each one.
    struct Row {
        const char* what;
        std::function<Reply()> arrive;
        int status;
    };
    // Each row sends a change that would have been good a moment earlier: its base is the file's
    // mark. A hand-over is answered 200 though nothing is kept; a save gets 410, so the page does
    // not take its text for written.
    const Row rows[] = {
        {"a hand-over", [&] { return board.hand_over(board_with("late"), kept); }, 200},
        {"a hand-over of a page with no number yet",
         [&] { return board.owner("POST", "/_artifact/whiteboard/unsent", save_body(board_with("late"), kept)); }, 200},
        {"a save", [&] { return board.save(board_with("late"), kept); }, 410},
        {"a save of the page beside it", [&] { return board.save(board_with("late"), kept, BoardServer::second_page); },
         410},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.arrive().status, row.status);
        EXPECT_TRUE(board.kind->unsaved_changes().empty());
        // The status is not enough: a late save could be answered 410 and still have reached the
        // file.
        EXPECT_EQ(read_file(board.site() / "board.json"), board_with("kept"));
    }

    // Opened again: the new page joins the room above every page let go.
    constexpr int third_page = BoardServer::second_page + 1;
    {
        // A block of its own, so that the room's lock is let go before the next request, whose
        // handling may need the same lock.
        auto server = board.served.server();
        std::lock_guard hold(server->room.lock);
        server->room.contents.members[third_page] =
            artifacts::RoomMember{"me", "", true, std::make_shared<artifacts::Outbox>(), false};
    }
    // The page is loaded after the close, and its number is higher than those of the pages let go;
    // its changes are then held and written as before.
    ASSERT_EQ(board.owner("GET", "/?app=1").status, 200);
    ASSERT_EQ(board.hand_over(board_with("new"), kept, third_page).status, 200);
    ASSERT_EQ(board.kind->unsaved_changes().size(), 1u);
    EXPECT_EQ(board.save(board_with("new"), kept, third_page).status, 200);
    EXPECT_EQ(read_file(board.site() / "board.json"), board_with("new"));
    EXPECT_TRUE(board.kind->unsaved_changes().empty());
}

// Covers a file written in pieces, then the whole site folder replaced while the board is open.
TEST(BoardSaves, a_write_from_outside_is_told_once_after_the_folder_is_quiet) {
    BoardServer board;
    const std::string start = board.mark();
    {
        // One write in three parts, 40 ms apart. The first part is no JSON yet, so a reader that
        // did not wait for quiet would see a broken board or tell the pages more than once.
        std::ofstream out(board.site() / "board.json", std::ios::binary);
        out << "{\"elements\": [";
        out.flush();
        std::this_thread::sleep_for(40ms);
        out << "]}";
        out.flush();
        std::this_thread::sleep_for(40ms);
        out << "\n";
    }
    const auto messages = board.messages_for(600ms);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(base::to_json_text(messages[0].body), R"({"changed":"outside"})");
    const auto events = BoardServer::board_events(*board.first);
    ASSERT_EQ(events.size(), 1u);
    // The mark is that of the finished text with its line end, which shows that the file was read
    // after the last part.
    EXPECT_NE(events[0].find("\"mark\":\"" + file_mark("{\"elements\": []}\n") + "\",\"by\":\"outside\""),
              std::string::npos)
        << events[0];
    // Nobody in the room wrote this, so both pages are told, unlike a save made by one of them.
    EXPECT_EQ(BoardServer::board_events(*board.second).size(), 1u);

    // A publish moves the site folder away and puts another in its place;
    // the board is told, and watched again on the new folder.
    fs::rename(board.site(), board.served.folder / "old-site");
    // The folder at this name is now a different one, and a watch on the one renamed away would
    // not see what is written here.
    fs::create_directories(board.site());
    std::ofstream(board.site() / "board.json") << board_with("new");
    board.kind->announce_outside_change("abc234", board.served.folder);
    EXPECT_EQ(BoardServer::board_events(*board.first).size(), 1u);
    EXPECT_TRUE(board.kind->is_watching("abc234"));
    (void)board.messages_for(300ms);
    // The messages of the swap were taken just before, so the one counted below can only come from
    // this write, and shows that the new folder is watched.
    std::ofstream(board.site() / "board.json") << board_with("newer");
    const auto after = board.messages_for(600ms);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(base::to_json_text(after[0].body), R"({"changed":"outside"})");
}

// Every file under the folder with its bytes, to see that nothing changed.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    // The keys are paths from the folder, so two readings of it compare as equal only when names
    // and bytes are all the same.
    return files;
}

TEST(BoardSaves, a_folder_swapped_for_a_link_out_of_the_artifact_is_neither_read_nor_written) {
    // The same calls with the link at two depths: the pictures' folder inside the site, and the
    // site folder itself.
    for (const std::string linked : {"media", "site"}) {
        SCOPED_TRACE(linked);
        BoardServer board;
        qm_test::TempDir outside;
        outside.write("board.json", board_with("victim"));
        outside.write("victim.svg", "<svg xmlns='http://www.w3.org/2000/svg'>victim</svg>");
        // The real site is moved away first to free the name; the media folder does not exist yet,
        // so its name is free already.
        if (linked == "site") fs::rename(board.site(), board.served.folder / "kept");
        fs::create_directory_symlink(outside.path(), board.served.folder / (linked == "site" ? "site" : "site/media"));
        // Taken before the first call, to be compared after the last one.
        const auto before = files_under(outside.path());

        const Reply read = board.owner("GET", "/_artifact/whiteboard/board");
        // The outside board has "victim" in its text, so the word in an answer would mean that the
        // link was followed.
        EXPECT_EQ(read.body.find("victim"), std::string::npos) << read.body;
        for (const char* target : {"/board.json", "/media/victim.svg"}) {
            const Reply served = board.owner("GET", target);
            EXPECT_EQ(served.status, 404) << target;
            EXPECT_EQ(served.body.find("victim"), std::string::npos) << target;
        }
        // The upload itself is well formed; what stops it is where its folder leads, and the
        // answer says so.
        const Reply upload = board.owner("POST", "/_artifact/whiteboard/media?name=a.png", png_signature);
        EXPECT_EQ(upload.status, 500) << upload.body;
        EXPECT_NE(upload.body.find("leads outside"), std::string::npos) << upload.body;
        // Based on the empty board's mark, which is what this board has without a file of its own,
        // so the link is the one thing that can get in its way.
        const Reply saved = board.save(board_with("evil"), file_mark(new_board_text("")));
        // With only the media folder linked, board.json still lies in the real site and the save
        // goes through. With the site linked, the same save would land outside and is refused.
        if (linked == "site") {
            EXPECT_NE(saved.status, 200);
            EXPECT_NE(saved.body.find("leads outside"), std::string::npos) << saved.body;
        } else {
            EXPECT_EQ(saved.status, 200) << saved.body;
        }
        EXPECT_EQ(files_under(outside.path()), before);
    }
}

// The board's own folder renamed away while the board is open, and a copy
// or a link put at its name: the board neither reads the new one nor writes
// into either, and the save says why.
TEST(BoardSaves, a_folder_swapped_while_open_is_neither_read_nor_written) {
    // Both ways to put another folder at the name: a link to it, and the folder itself moved
    // there. The second has no link to notice, so the folder has to be known by more than its
    // path.
    for (const bool by_link : {false, true}) {
        SCOPED_TRACE(by_link ? "a link" : "a copy");
        BoardServer board;
        // Read while the board's own folder is still in place, so the save below comes from a page
        // that had this board open.
        const std::string opened = board.mark();
        const fs::path folder = board.served.folder;
        qm_test::TempDir elsewhere;
        const fs::path planted = elsewhere.path() / "planted";
        // A full copy, so the folder put in place passes for the board in all but its text.
        fs::copy(folder, planted, fs::copy_options::recursive);
        std::ofstream(planted / "site" / "board.json") << board_with("victim");
        fs::rename(folder, elsewhere.path() / "moved");
        if (by_link)
            fs::create_directory_symlink(planted, folder);
        else
            fs::rename(planted, folder);
        // Where the planted board lies after the swap: still elsewhere when linked, at the board's
        // own path when moved.
        const fs::path now = by_link ? planted : folder;

        const Reply read = board.owner("GET", "/_artifact/whiteboard/board");
        EXPECT_EQ(read.body.find("victim"), std::string::npos) << read.body;
        const Reply saved = board.save(board_with("mine"), opened);
        // Refused with a reason, not written to the folder that now has the name.
        EXPECT_EQ(saved.status, 500) << saved.body;
        EXPECT_NE(saved.body.find("while its document was open"), std::string::npos) << saved.body;
        // Neither side may take the text: the planted board keeps its own, and the folder that was
        // moved away does not get it either.
        EXPECT_EQ(read_file(now / "site" / "board.json"), board_with("victim"));
        EXPECT_EQ(read_file(elsewhere.path() / "moved" / "site" / "board.json").find("mine"), std::string::npos);
        // Put back for the server's own ending.
        if (by_link)
            fs::remove(folder);
        else
            fs::remove_all(folder);
        // The server ends with the board at the end of each round and expects its folder at the
        // old path.
        fs::rename(elsewhere.path() / "moved", folder);
    }
}

TEST(BoardWatches, the_least_used_of_25_boards_loses_its_watch_and_comes_back_fresh) {
    qm_test::TempDir work;
    auto disk = files::DiskWatch::start();
    ASSERT_TRUE(disk);
    auto [sender, receiver] = runtime::unbounded_channel<BoardMessage>();
    // The receiver is kept beside the kind so the channel stays open, though nothing reads from it
    // here.
    BoardKind kind(BoardKindOptions{.disk = *disk, .rooms = {}, .messages = sender});
    const auto folder = [&](int n) { return work.path() / std::to_string(n); };
    // Boards 0 to 24 are asked for in turn, so board 0 is the one used longest ago when the 25th
    // comes.
    for (int n = 0; n < 25; ++n) (void)kind.watch_board(std::to_string(n), folder(n));
    EXPECT_EQ(kind.watched_count(), watched_board_limit);
    EXPECT_FALSE(kind.is_watching("0"));
    EXPECT_TRUE(kind.is_watching("1"));
    // Written while board 0 has no watch, so nobody is told. The test makes no folders before this
    // and counts on watch_board having left a site folder here.
    std::ofstream(folder(0) / "site" / "board.json") << board_with("x");
    // The mark is that of the text just written: a board that comes back is read again, not
    // answered from what was known before.
    EXPECT_EQ(kind.watch_board("0", folder(0))->get(), file_mark(board_with("x")));
    EXPECT_TRUE(kind.is_watching("0"));
    // Board 0 took a place again, and board 1 was by then the longest unused.
    EXPECT_FALSE(kind.is_watching("1"));
    // A board whose folder went is watched anew at its next call.
    fs::rename(folder(5) / "site", folder(5) / "gone");
    // Gives the disk watch time to report the rename, which is what ends the watch on board 5.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(kind.is_watching("5"));
    // The folder is back, but a new watch starts only with the next watch_board call.
    fs::create_directories(folder(5) / "site");
    (void)kind.watch_board("5", folder(5));
    EXPECT_TRUE(kind.is_watching("5"));
}

}  // namespace
}  // namespace boards
