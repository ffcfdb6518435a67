// The deck's page in a real engine: Debian's Chromium, headless, driven
// over its debugging pipe, against the real server.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "artifact_server/tests/served.h"
#include "artifacts/library.h"
#include "slides/deck_kind.h"
#include "slides/looks.h"
#include "test_support/temp_dir.h"

namespace slides {
namespace {

const std::string chromium = "/usr/bin/chromium";

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each step's value, one JSON text a line; `after` hears of each line as it
// comes, while the browser goes on.
std::vector<std::string> drive(const std::string& address, const std::vector<std::string>& steps,
                               const std::function<void(std::size_t)>& after = {}) {
    qm_test::TempDir profile;
    std::string command = "python3 " + quoted(std::string(QM_ARTIFACT_SERVER_TESTS) + "/page_driver.py") + " " +
                          quoted(chromium) + " " + quoted(profile.path().string()) + " " + quoted(address);
    for (const std::string& step : steps) command += " " + quoted(step);
    command += " 2>&1";
    std::vector<std::string> lines;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[65536];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            lines.push_back(text);
            if (after) after(lines.size());
        }
        ::pclose(pipe);
    }
    return lines;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A deck of three slides with a fault on two: text off the slide's right
// edge, and text too faint on its ground.
struct PageDeck {
    artifacts::testing::Served served{[] {
        auto settings = artifacts::testing::test_settings();
        settings.network = {127, 0, 0, 2};
        return settings;
    }()};
    std::shared_ptr<DeckKind> kind;
    PageDeck() {
        served.site("deck.json", R"({"title":"Plan","slides":[{"file":"slides/one.html"},{"file":"slides/two.html"},)"
                                 R"({"file":"slides/three.html"}]})");
        served.site("deck.css", look_css(look_by_id("clean")));
        served.site("slides/one.html", "<section class=\"slide\"><h2>First heading</h2><p>Body text</p></section>\n");
        served.site("slides/two.html",
                    "<section class=\"slide\"><h2>Two</h2><p style=\"position:absolute; left:1700px; top:400px; "
                    "width:600px\">Running off the edge</p></section>\n");
        served.site("slides/three.html",
                    "<section class=\"slide\"><h2>Three</h2><p style=\"color:#f4f4f4\">Faint words</p></section>\n");
        std::weak_ptr<artifacts::Servers> weak = served.servers;
        DeckKindOptions options;
        options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
            auto servers = weak.lock();
            auto server = servers ? servers->find_room(id) : nullptr;
            return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
        };
        kind = std::make_shared<DeckKind>(std::move(options));
        artifacts::register_kind(*served.server()->kinds, "slides", kind);
        auto server = served.server();
        std::unique_lock lock(server->kind_lock);
        server->kind = "slides";
    }
    std::string address(const std::string& query = "") const {
        return "http://127.0.0.1:" + std::to_string(served.port) + "/" + query;
    }
};

const std::string ready =
    "new Promise(r => { const t = () => document.documentElement.dataset.ready ? r(true) : setTimeout(t, 50); t(); })";

TEST(DeckPage, the_editor_draws_saves_adds_and_presents) {
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    PageDeck deck;
    const std::vector<std::string> steps = {
        ready,
        "document.querySelectorAll('#deck-strip .slide-tile').length + ' ' + document.title",
        // Count the page's "change" calls from here on.
        "(() => { const k = window.artifact.kind; const call = k.call; window.changes = 0;"
        " k.call = (p, o) => { if (p.endsWith('/change')) window.changes++; return call(p, o); }; return true; })()",
        "(async () => { const ed = window.deckEditor; const h2 = ed.editing.slide.querySelector('h2');"
        " ed.editing.startTyping(h2); h2.textContent = 'Typed by hand';"
        " h2.dispatchEvent(new InputEvent('input', { bubbles: true }));"
        " await new Promise(r => setTimeout(r, 900)); return window.changes; })()",
        "(async () => { const ed = window.deckEditor; ed.editing.stopTyping(); ed.editing.insert('shape', { shape: "
        "'rect' });"
        " await new Promise(r => setTimeout(r, 700)); return "
        "ed.store.textOf('slides/one.html').includes('data-shape=\"rect\"'); })()",
        "(() => { const ed = window.deckEditor; ed.present(false); const key = k => document.dispatchEvent("
        "new KeyboardEvent('keydown', { key: k, bubbles: true })); key('ArrowRight'); key('ArrowRight');"
        " key('ArrowRight'); key('ArrowLeft'); const at = ed.presenting.show.at; key('Escape'); return at; })()",
        "!!window.deckEditor.presenting + ' ' + !!document.getElementById('deck-show')",
    };
    const auto lines = drive(deck.address("?app=1"), steps);
    ASSERT_EQ(lines.size(), steps.size()) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[1], "\"3 Plan\"");
    EXPECT_EQ(lines[3], "1");
    EXPECT_EQ(lines[4], "true");
    EXPECT_EQ(lines[5], "1");
    EXPECT_EQ(lines[6], "\"false false\"");
    const std::string saved = read(deck.served.folder / "site/slides/one.html");
    EXPECT_NE(saved.find("Typed by hand</h2>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("data-shape=\"rect\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("contenteditable"), std::string::npos) << saved;
}

TEST(DeckPage, a_guest_sees_the_deck_read_only_and_follows_the_owners_edits) {
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    PageDeck deck;
    const artifacts::Artifact artifact = *artifacts::read_artifact(deck.served.folder);
    const std::string key = "kkkkkkkkkkkkkkkkkkkkkkkkkk";
    auto port = deck.served.servers->share_on_network({artifact}, artifact, key, true);
    ASSERT_TRUE(port) << port.error().with_causes();
    const std::string heading =
        "(() => { const s = window.deckViewer.host.shadowRoot.querySelector('.slide h2'); return s && s.textContent; "
        "})()";
    const std::vector<std::string> steps = {
        ready,
        "window.deckViewer.view.deck.slides.length + ' ' + " + heading,
        "Promise.all(['change', 'undo', 'comments'].map(c => fetch('/_artifact/slides/' + c,"
        " { method: c === 'comments' ? 'GET' : 'POST', body: c === 'comments' ? undefined : '{}' })"
        ".then(r => r.status))).then(s => s.join(' '))",
        // The owner changes the first slide once the line above is read.
        "new Promise(r => { const end = Date.now() + 5000; const t = () => { const s = " + heading +
            "; if (s === 'Changed by the owner' || Date.now() > end) r(s); else setTimeout(t, 50); }; t(); })",
    };
    const auto lines = drive("http://127.0.0.2:" + std::to_string(*port) + "/?invite=" + key, steps, [&](std::size_t n) {
        if (n != 3) return;
        const std::string body =
            R"({"changes":[{"path":"slides/one.html","text":"<section class=\"slide\"><h2>Changed by the owner</h2></section>\n"}]})";
        (void)artifacts::testing::ask(deck.served.port,
                                      "POST /_artifact/slides/change HTTP/1.1\r\nHost: " + deck.served.host() +
                                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    ASSERT_EQ(lines.size(), steps.size()) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[1], "\"3 First heading\"");
    EXPECT_EQ(lines[2], "\"403 403 403\"");
    EXPECT_EQ(lines[3], "\"Changed by the owner\"");
}

TEST(DeckPage, the_render_page_checks_and_measures) {
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    PageDeck deck;
    const std::vector<std::string> steps = {
        ready,
        "window.deckRender.check('t').then(r => r.slides.map(s => s.issues.join(' | ')))",
        "(async () => { const core = await import('/_artifact/slides/app/core.js');"
        " const { measureDeck } = await import('/_artifact/slides/app/measure.js');"
        " const r = await (await fetch('/_artifact/slides/deck')).json(); const files = {};"
        " for (const [p, f] of Object.entries(r.files)) files[p] = f.text;"
        " const look = new core.Look(); look.setBase(await core.fetchText('/_artifact/slides/app/slide.css'));"
        " look.set(files['deck.css']); const deck = core.parseDeck(files['deck.json']);"
        " const m = await measureDeck({ look, deck, textOf: f => files[f] ?? null, title: '' });"
        " const { frame, host } = core.frameFor(); frame.style.cssText = 'position:fixed;left:0;top:0';"
        " document.body.appendChild(frame); const slide = core.mountSlide(host, files['slides/one.html'], deck.size, "
        "look);"
        " const o = slide.getBoundingClientRect(); const b = slide.querySelector('h2').getBoundingClientRect();"
        " const t = m.slides[0].items.find(i => i.kind === 'text');"
        " return Math.max(Math.abs(t.x - (b.left - o.left)), Math.abs(t.y - (b.top - o.top)),"
        " Math.abs(t.w - b.width), Math.abs(t.h - b.height)) <= 0.5 && m.slides.length === 3; })()",
    };
    const auto lines = drive(deck.address("?render=k&app=1"), steps);
    ASSERT_EQ(lines.size(), steps.size()) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[1].find("\"\","), 1u) << lines[1];
    EXPECT_NE(lines[1].find("<p> \\u201cRunning off the edge\\u201d runs"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("off the right of the slide."), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("<p> \\u201cFaint words\\u201d is hard to read on its ground"), std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2], "true");
}

}  // namespace
}  // namespace slides
