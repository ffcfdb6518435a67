// The deck's page in a real engine: Debian's Chromium, headless, driven
// over its debugging pipe, against the real server.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "artifact_server/tests/page_driver.h"
#include "artifacts/library.h"
#include "page_deck.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {

const std::string chromium = artifacts::testing::chromium;

// Runs the steps in a browser with a new temporary profile, so nothing stored by an earlier run
// carries over; the profile is kept until the run returns. The optional callback is passed on and
// lets a test act from outside between two steps.
std::vector<std::string> drive(const std::string& address, const std::vector<std::string>& steps,
                               const std::function<void(std::size_t)>& after = {}) {
    qm_test::TempDir profile;
    return artifacts::testing::drive(address, steps, profile.path(), after);
}

TEST(DeckPage, the_editor_draws_saves_adds_and_presents) {
    // Without an executable browser the test is skipped, not failed. The check stands before the
    // deck is made, so a skipped test starts no server.
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    testing::PageDeck deck;
    // The deck stays in scope through the run and the checks, which read its folder afterwards.
    testing::expect_editor(drive(deck.address("?app=1"), testing::editor_steps()), deck);
}

// The app answers the first change with 500, as a full folder does: the
// typed words stay on the slide marked not saved, told once, and go to
// disk with the next change.
TEST(DeckPage, a_refused_change_keeps_the_words_and_goes_with_the_next_one) {
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    testing::PageDeck deck;
    // The refusal is made inside the page. The wrapped call tests changes++ > 0, so the first
    // change sees 0 and gets a made-up 500 without reaching the server, while later ones go
    // through. The saving listener counts each end of a send in settled, which the typing step
    // waits for; reading the state sooner could catch the send half done. The waits give up after
    // 60 seconds, so a stuck page gives a wrong line instead of hanging the step.
    const std::vector<std::string> steps = {
        testing::ready,
        "(() => { const k = window.artifact.kind; const call = k.call; window.changes = 0; window.failures = 0;"
        " window.settled = 0; window.deckEditor.store.on('saving', (on) => on || window.settled++);"
        " window.deckEditor.store.on('failed', () => window.failures++);"
        " k.call = (p, o) => { if (!p.endsWith('/change')) return call(p, o); if (window.changes++ > 0) return call(p, "
        "o);"
        " return Promise.resolve(new Response(JSON.stringify({ error: 'No space left on device.' }), { status: 500 "
        "})); };"
        " return true; })()",
        "(async () => { const ed = window.deckEditor; const h2 = ed.editing.slide.querySelector('h2');"
        " ed.editing.startTyping(h2); h2.textContent = 'Typed by hand';"
        " h2.dispatchEvent(new InputEvent('input', { bubbles: true }));"
        // The refused send has ended, the deck read again after it included.
        " const end = Date.now() + 60000; while (!window.settled && Date.now() < end)"
        " await new Promise(r => setTimeout(r, 20));"
        " return [ed.store.textOf('slides/one.html').includes('Typed by hand'),"
        " !document.getElementById('deck-unsaved').hidden, window.failures].join(' '); })()",
        "(async () => { const ed = window.deckEditor; ed.editing.stopTyping();"
        " ed.editing.insert('shape', { shape: 'rect' });"
        " const end = Date.now() + 60000; while (ed.store.state.unsaved && Date.now() < end)"
        " await new Promise(r => setTimeout(r, 50));"
        " return [document.getElementById('deck-unsaved').hidden, window.failures].join(' '); })()",
    };
    const auto lines = drive(deck.address("?app=1"), steps);
    ASSERT_EQ(lines.size(), steps.size()) << (lines.empty() ? "" : lines.back());
    // The store still has the typed words, the unsaved mark is showing, and one failure was told.
    EXPECT_EQ(lines[2], "\"true true 1\"");
    // The mark is hidden again, and the count is still 1, so the second send did not fail.
    EXPECT_EQ(lines[3], "\"true 1\"");
    const std::string saved = testing::read_file(deck.served.folder / "site/slides/one.html");
    // The heading was refused on its own send, so finding it beside the shape shows that the later
    // change carried both.
    EXPECT_NE(saved.find("Typed by hand</h2>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("data-shape=\"rect\""), std::string::npos) << saved;
}

// What a window's close asks the page, while the words are still being
// typed: a first send the folder refuses (500) is answered not saved, so
// the window asks; asked again once the folder takes it, the words are on
// disk and the answer is saved.
TEST(DeckPage, a_close_asked_while_typing_sends_the_words_and_says_whether_the_file_has_them) {
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    testing::PageDeck deck;
    // The wrapped call notes the saved flag of each "settled" message before passing it on, and
    // refuses only the first change. Typing is never stopped here, so the settle call itself has
    // to send the words still being typed. The two calls are awaited in turn: the first meets the
    // refusal and the second the real server.
    const std::vector<std::string> steps = {
        testing::ready,
        "(() => { const k = window.artifact.kind; const call = k.call; window.changes = 0; window.told = [];"
        " k.call = (p, o) => { if (p.endsWith('/tell') && o && String(o.body).includes('settled'))"
        " window.told.push(JSON.parse(o.body).settled.saved);"
        " if (!p.endsWith('/change') || window.changes++ > 0) return call(p, o);"
        " return Promise.resolve(new Response(JSON.stringify({ error: 'No space left on device.' }), { status: 500 "
        "})); };"
        " return true; })()",
        "(async () => { const ed = window.deckEditor; const h2 = ed.editing.slide.querySelector('h2');"
        " ed.editing.startTyping(h2); h2.textContent = 'Typed as it closed';"
        " h2.dispatchEvent(new InputEvent('input', { bubbles: true }));"
        " await window.quillmarchSettle(); await window.quillmarchSettle();"
        " return window.told.join(' '); })()",
    };
    const auto lines = drive(deck.address("?app=1"), steps);
    ASSERT_EQ(lines.size(), steps.size()) << (lines.empty() ? "" : lines.back());
    // The answers stand in the order they were told: not saved after the refusal, saved after the
    // second try.
    EXPECT_EQ(lines[2], "\"false true\"");
    const std::string saved = testing::read_file(deck.served.folder / "site/slides/one.html");
    EXPECT_NE(saved.find("Typed as it closed</h2>"), std::string::npos) << saved;
}

TEST(DeckPage, a_guest_sees_the_deck_read_only_and_follows_the_owners_edits) {
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    testing::PageDeck deck;
    const artifacts::Artifact artifact = *artifacts::read_artifact(deck.served.folder);
    // The same key is given to the share and put in the guest's address as the invite, so the two
    // must agree.
    const std::string key = "kkkkkkkkkkkkkkkkkkkkkkkkkk";
    auto port = deck.served.servers->share_on_network({artifact}, artifact, key, true);
    ASSERT_TRUE(port) << port.error().with_causes();
    // The viewer draws the slide in a shadow root, which a query on the document does not enter.
    // Before a heading exists the expression gives null, so the polling step below can use it at
    // any moment.
    const std::string heading =
        "(() => { const s = window.deckViewer.host.shadowRoot.querySelector('.slide h2'); return s && s.textContent; "
        "})()";
    // The last two steps poll for up to 5 seconds and then return whatever is there, so an update
    // that does not arrive shows up as a wrong value below, not as a page that hangs.
    const std::vector<std::string> steps = {
        testing::ready,
        "window.deckViewer.view.deck.slides.length + ' ' + " + heading,
        "Promise.all(['change', 'undo', 'comments'].map(c => fetch('/_artifact/slides/' + c,"
        " { method: c === 'comments' ? 'GET' : 'POST', body: c === 'comments' ? undefined : '{}' })"
        ".then(r => r.status))).then(s => s.join(' '))",
        // The owner changes the first slide once the line above is read.
        "new Promise(r => { const end = Date.now() + 5000; const t = () => { const s = " + heading +
            "; if (s === 'Changed by the owner' || Date.now() > end) r(s); else setTimeout(t, 50); }; t(); })",
        // The program's theme changes once the line above is read.
        "new Promise(r => { const end = Date.now() + 5000; const t = () => { const s ="
        " document.getElementById('chrome').textContent; if (s.includes('#123456') || Date.now() > end) r(s);"
        " else setTimeout(t, 50); }; t(); })",
    };
    // The callback's number is the count of lines read so far. At 3 the refusals are in and the
    // owner's edit is sent, while the fourth step waits for the new heading; at 4 that heading has
    // been seen and the theme changes for the fifth step. Acting earlier could change the heading
    // before the second step reads the old one.
    const auto lines = drive("http://127.0.0.2:" + std::to_string(*port) + "/?invite=" + key, steps, [&](std::size_t n) {
        if (n == 4) deck.kind->set_chrome_css("--ui-bg:#123456;");
        if (n != 3) return;
        // In the raw string the backslashes stay as they are and serve as JSON escapes. The
        // request goes to the owner's port, not the guest's, with the body's byte count as its
        // length. Its reply is dropped, because the heading the guest then sees is the proof.
        const std::string body =
            R"({"changes":[{"path":"slides/one.html","text":"<section class=\"slide\"><h2>Changed by the owner</h2></section>\n"}]})";
        (void)artifacts::testing::ask(deck.served.port,
                                      "POST /_artifact/slides/change HTTP/1.1\r\nHost: " + deck.served.host() +
                                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    ASSERT_EQ(lines.size(), steps.size()) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[1], "\"3 First heading\"");
    // One status each for change, undo and comments: a guest is refused reading the comments as
    // well as writing.
    EXPECT_EQ(lines[2], "\"403 403 403\"");
    EXPECT_EQ(lines[3], "\"Changed by the owner\"");
    // The bare declarations given to the kind reach the page wrapped in a :root rule.
    EXPECT_EQ(lines[4], "\":root{--ui-bg:#123456;}\"");
}

TEST(DeckPage, hostile_titles_stay_text_and_the_page_runs) {
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    testing::PageDeck deck;
    // Each title could break the page in its own way if put in as it is: an opened comment and
    // script tag can stop the real script from ending, a closing tag ends it early, a
    // placeholder-like word could be filled in, and an entity would be decoded to a lone
    // ampersand.
    for (const std::string title :
         {"Plan <!--<script> draft", "</script><script>alert(1)</script>", "__CONFIG__", "&amp;"}) {
        artifacts::Artifact artifact = *artifacts::read_artifact(deck.served.folder);
        artifact.manifest.title = title;
        // The title is written to the folder before the page is opened, and each title gets a new
        // browser run.
        ASSERT_TRUE(artifacts::write_manifest(artifact));
        const auto lines =
            drive(deck.address("?app=1"), {testing::ready,
                                           "[document.title, window.DECK.title, document.querySelectorAll("
                                           "'#deck-strip .slide-tile').length]"});
        ASSERT_EQ(lines.size(), 2u) << title;
        // Parsing the line undoes its JSON escapes, so the titles can be compared character for
        // character.
        const auto seen = base::parse_json(lines[1]);
        ASSERT_TRUE(seen) << lines[1];
        EXPECT_EQ((*seen)[0], title);
        EXPECT_EQ((*seen)[1], title);
        // The three tiles are drawn by the page's script, so they show that it ran and was not cut
        // off by the title.
        EXPECT_EQ((*seen)[2], 3);
    }
}

// A heading the look lays out, dragged in a browser that knows the
// "translate" property, is saved with an offset the program's engine draws.
TEST(DeckPage, a_dragged_heading_is_saved_with_an_offset_every_engine_draws) {
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    testing::PageDeck deck;
    // The heading is dragged 40 screen pixels right and down with Ctrl held, which keeps snapping
    // out of the result. The 700 ms pause leaves time for the change to be saved before the file
    // is read.
    const auto lines = drive(
        deck.address("?app=1"),
        {testing::ready,
         "(async () => { const ed = window.deckEditor; const f = ed.editing.env.frame;"
         " const el = ed.editing.slide.querySelector('h2'); const b = el.getBoundingClientRect();"
         " const x = b.left + 5, y = b.top + 5; const at = (type, dx) => f.dispatchEvent(new PointerEvent(type,"
         " { bubbles: true, composed: true, button: 0, pointerId: 1, clientX: x + dx, clientY: y + dx, ctrlKey: true "
         "}));"
         " el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, composed: true, button: 0, pointerId: 1,"
         " clientX: x, clientY: y })); at('pointermove', 40); at('pointerup', 40);"
         " await new Promise(r => setTimeout(r, 700)); return CSS.supports('translate', '1px'); })()"});
    ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines.back());
    // The missing word below says something only if this browser does support the property, so
    // that is checked first.
    EXPECT_EQ(lines[1], "true");
    const std::string saved = testing::read_file(deck.served.folder / "site/slides/one.html");
    // Looking for the bare word also rules out a translate() inside a transform.
    EXPECT_EQ(saved.find("translate"), std::string::npos) << saved;
    EXPECT_NE(saved.find("position: relative"), std::string::npos) << saved;
}

TEST(DeckPage, the_render_page_checks_and_measures) {
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    testing::PageDeck deck;
    // The same deck is opened through the render query, where the page offers deckRender in place
    // of the editor's steps.
    testing::expect_render(drive(deck.address("?render=k&app=1"), testing::render_steps()));
}

}  // namespace
}  // namespace slides
