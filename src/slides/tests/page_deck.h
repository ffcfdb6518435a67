/*
 * Builds a small deck on a real server and pairs scripts for its page with the results they must
 * give. PageDeck writes the deck's files and attaches the slides kind; a caller opens its address,
 * runs the steps from editor_steps or render_steps in one page, and hands the result lines to
 * expect_editor or expect_render. Results are matched to steps by position, so adding, removing or
 * moving a step means changing the indexes in the matching expect function. Steps also lean on
 * what earlier ones left in the page, such as counters on window and edits to the first slide.
 */
#pragma once

// The deck whose page the engine tests drive, and what they run in it: the
// same steps in Debian's Chromium and in the engine the program ships.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "artifact_server/tests/served.h"
#include "files.h"
#include "slides/deck_kind.h"
#include "slides/looks.h"

namespace slides::testing {

// A picture as the bytes of a PNG file, to put among a deck's media.
inline std::string png_bytes(const QImage& image) {
    QByteArray png;
    // The buffer writes into png through a pointer, so png is declared first and outlives it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A memory buffer has no file name to take the format from, so it is named here.
    image.save(&buffer, "PNG");
    // The size is passed because PNG data holds zero bytes, which would cut short a string built
    // from the pointer alone.
    return std::string(png.constData(), std::size_t(png.size()));
}

// A picture of one colour, 40 by 30, as a PNG file's bytes.
inline std::string plain_png(const QColor& colour) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(colour);
    return png_bytes(picture);
}

// A deck of three slides with a fault on two: text off the slide's right
// edge, and text too faint on its ground.
struct PageDeck {
    // The settings come from a lambda because this member is built before the constructor body
    // runs. The network side gets a second loopback address, so a share on the network is reached
    // apart from the owner's address.
    artifacts::testing::Served served{[] {
        auto settings = artifacts::testing::test_settings();
        settings.network = {127, 0, 0, 2};
        return settings;
    }()};
    // Kept so a test can still act on the kind while a page is open, for example to change its
    // theme.
    std::shared_ptr<DeckKind> kind;
    PageDeck() {
        served.site("deck.json", R"({"title":"Plan","slides":[{"file":"slides/one.html"},{"file":"slides/two.html"},)"
                                 R"({"file":"slides/three.html"}]})");
        served.site("deck.css", look_css(look_by_id("clean")));
        // This slide is the one without a fault: the render checks expect an empty issue for it,
        // and the editor steps edit it.
        served.site("slides/one.html", "<section class=\"slide\"><h2>First heading</h2><p>Body text</p></section>\n");
        // Starting at 1700 and 600 wide, the paragraph ends at 2300, past the 1920 pixels of a
        // slide.
        served.site("slides/two.html",
                    "<section class=\"slide\"><h2>Two</h2><p style=\"position:absolute; left:1700px; top:400px; "
                    "width:600px\">Running off the edge</p></section>\n");
        // The grey is faint only against the ground of the look written above, so a different look
        // could make this fault vanish.
        served.site("slides/three.html",
                    "<section class=\"slide\"><h2>Three</h2><p style=\"color:#f4f4f4\">Faint words</p></section>\n");
        // The callback below is stored in the kind, which is registered with the server. Holding
        // the servers weakly there avoids a ring of shared pointers that could keep them alive;
        // once they are gone, lock() gives null and so does the callback.
        std::weak_ptr<artifacts::Servers> weak = served.servers;
        DeckKindOptions options;
        options.rooms = [weak](const std::string& id) -> std::shared_ptr<artifacts::Room> {
            auto servers = weak.lock();
            auto server = servers ? servers->find_room(id) : nullptr;
            // The returned pointer addresses the room but shares ownership of the server around
            // it, so the server lives as long as someone holds its room.
            return server ? std::shared_ptr<artifacts::Room>(server, &server->room) : nullptr;
        };
        kind = std::make_shared<DeckKind>(std::move(options));
        artifacts::register_kind(*served.server()->kinds, "slides", kind);
        auto server = served.server();
        // The server may read its kind from other threads, so the name is set under the lock, and
        // only after the kind has been registered under that name.
        std::unique_lock lock(server->kind_lock);
        server->kind = "slides";
    }
    // The query brings its own question mark, as in "?app=1"; an empty one opens the bare root.
    std::string address(const std::string& query = "") const {
        return "http://127.0.0.1:" + std::to_string(served.port) + "/" + query;
    }
};

// Looks every 50 ms for the ready mark on the root element and then yields true. It has no time
// limit of its own, and it comes first in a list so that later steps find the page set up.
inline const std::string ready =
    "new Promise(r => { const t = () => document.documentElement.dataset.ready ? r(true) : setTimeout(t, 50); t(); })";

// On the editor ("?app=1"): the deck drawn, a title typed, a shape added,
// the presenter stepped with the arrow keys.
inline std::vector<std::string> editor_steps() {
    // Each entry is one expression. Neighbouring string pieces join until a comma, so a lost comma
    // would merge two steps. The third entry wraps the kind's call to count changes and defines
    // window.changed, which the typing, style and drag steps use. The style and drag steps set the
    // count back to 0 first, so they count only their own saves.
    return {
        ready,
        "document.querySelectorAll('#deck-strip .slide-tile').length + ' ' + document.title",
        // Count the page's "change" calls from here on. `changed(n)` waits
        // for n of them however slow the machine, then a moment more for one
        // too many.
        "(() => { const k = window.artifact.kind; const call = k.call; window.changes = 0;"
        " k.call = (p, o) => { if (p.endsWith('/change')) window.changes++; return call(p, o); };"
        " const wait = ms => new Promise(r => setTimeout(r, ms));"
        " window.changed = async n => { const end = Date.now() + 60000;"
        " while (window.changes < n && Date.now() < end) await wait(50); await wait(300); return window.changes; };"
        " return true; })()",
        "(async () => { const ed = window.deckEditor; const h2 = ed.editing.slide.querySelector('h2');"
        " ed.editing.startTyping(h2); h2.textContent = 'Typed by hand';"
        " h2.dispatchEvent(new InputEvent('input', { bubbles: true }));"
        " return await window.changed(1); })()",
        "(async () => { const ed = window.deckEditor; ed.editing.stopTyping(); ed.editing.insert('shape', { shape: "
        "'rect' });"
        " await new Promise(r => setTimeout(r, 700)); return "
        "ed.store.textOf('slides/one.html').includes('data-shape=\"rect\"'); })()",
        "(async () => { const ed = window.deckEditor; ed.editing.insert('chart');"
        " const title = document.querySelector('.dialog-title').textContent;"
        " [...document.querySelectorAll('.dialog .btn')].find(b => b.textContent === 'Done').click();"
        " await new Promise(r => setTimeout(r, 700));"
        " return title + ' ' + ed.store.textOf('slides/one.html').includes('data-chart'); })()",
        // The selection bar's text style menu, then its text colour: one change each.
        "(async () => { const ed = window.deckEditor; const bar = () => document.getElementById('deck-selection-bar');"
        " ed.editing.select([...ed.editing.slide.querySelectorAll('p')].find(e => e.textContent === 'Body text'));"
        " window.changes = 0; bar().querySelector('[title=\"Text style\"]').click();"
        " [...document.querySelectorAll('.menu-item')].find(i => i.textContent === 'Lead').click();"
        " const styled = await window.changed(1); window.changes = 0;"
        " bar().querySelector('[title=\"Text colour\"]').click();"
        " document.querySelector('.popover-colours .swatch[title=\"Accent\"]').click(); await window.changed(1);"
        " const p = ed.editing.slide.querySelector('p.lead'); return [styled, window.changes, p && p.style.color,"
        " bar().querySelector('.btn-label').textContent].join(' '); })()",
        // A drag bringing the shape's left edge 3 screen pixels short of the slide's centre snaps it there and
        // shows an upright guide; with Ctrl it stays 3 short. One change for the whole drag.
        "(async () => { const ed = window.deckEditor; const f = ed.editing.env.frame;"
        " const el = ed.editing.slide.querySelector('[data-shape]'); const b = el.getBoundingClientRect();"
        " const fr = f.getBoundingClientRect(); const centre = fr.left + fr.width / 2; "
        " const x = b.left + 5, y = b.top + 5; const to = centre - 3 - b.left; const at = (type, dx, ctrl) => "
        "f.dispatchEvent(new PointerEvent(type,"
        " { bubbles: true, composed: true, button: 0, pointerId: 1, clientX: x + dx, clientY: y, ctrlKey: ctrl }));"
        " window.changes = 0;"
        " const upright = () => [...document.querySelectorAll('.guide')].filter(g => g.style.width === '1px').length;"
        " el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, composed: true, button: 0, pointerId: 1,"
        " clientX: x, clientY: y })); at('pointermove', to, false);"
        " const seen = () => Math.round(el.getBoundingClientRect().left - centre) + ' ' + upright();"
        " const snapped = seen(); at('pointermove', to, true); const free = seen();"
        " at('pointerup', to, true); await window.changed(1);"
        " return [snapped, free, window.changes].join(' / '); })()",
        "(() => { const ed = window.deckEditor; ed.present(false); const key = k => document.dispatchEvent("
        "new KeyboardEvent('keydown', { key: k, bubbles: true })); key('ArrowRight'); key('ArrowRight');"
        " key('ArrowRight'); key('ArrowLeft'); const at = ed.presenting.show.at; key('Escape'); return at; })()",
        "!!window.deckEditor.presenting + ' ' + !!document.getElementById('deck-show')",
    };
}

inline void expect_editor(const std::vector<std::string>& lines, const PageDeck& deck) {
    const auto steps = editor_steps();
    // The indexes below need a line for each step, so a shorter run stops here and prints its last
    // line.
    ASSERT_EQ(lines.size(), steps.size()) << (lines.empty() ? "" : lines.back());
    // Results arrive as JSON text: strings keep their quotes, while numbers and booleans come
    // bare.
    EXPECT_EQ(lines[1], "\"3 Plan\"");
    // The typing step waits for one change and then 300 ms more, so a second send for the same
    // typing would show as 2.
    EXPECT_EQ(lines[3], "1");
    EXPECT_EQ(lines[4], "true");
    EXPECT_EQ(lines[5], "\"Chart true\"");
    // In order: changes sent by the text style, changes sent by the colour, the paragraph's
    // colour, and the label the bar then shows.
    EXPECT_EQ(lines[6], "\"1 1 var(--accent) Lead\"");
    // The drag moves the shape by centre - 3 - left, which puts its left edge at -3 from the
    // centre. Snapping turns that into 0 with one upright guide; the same move with Ctrl held
    // gives -3 and no guide. The final 1 is the single change sent for both moves and the release.
    EXPECT_EQ(lines[7], "\"0 1 / -3 0 / 1\"");
    // Going right stops at index 2, the last of three slides, and one step left gives 1. Running
    // on past the end from 0 would give 2.
    EXPECT_EQ(lines[8], "1");
    EXPECT_EQ(lines[9], "\"false false\"");
    // Read from the folder rather than from the page's store, so these checks cover what really
    // reached the disk.
    const std::string saved = read_file(deck.served.folder / "site/slides/one.html");
    EXPECT_NE(saved.find("Typed by hand</h2>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("data-shape=\"rect\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("class=\"lead\""), std::string::npos) << saved;
    // The colour is saved as the look's variable, not as a computed value, so it goes on following
    // the look.
    EXPECT_NE(saved.find("color: var(--accent)"), std::string::npos) << saved;
    // The attribute that makes text typeable belongs to the live page and must not get into the
    // file.
    EXPECT_EQ(saved.find("contenteditable"), std::string::npos) << saved;
}

// On the render page ("?render=k&app=1"): the checks name the slide that
// runs off and the faint one; the measure agrees with the layout.
inline std::vector<std::string> render_steps() {
    // The last step loads the deck's files, measures them with measureDeck, then mounts the first
    // slide itself in a fixed frame. It takes the heading's box relative to the slide's corner and
    // compares it with the first measured text item; x, y, width and height may each differ by at
    // most 0.5 pixels. It also wants three measured slides.
    return {
        ready,
        "window.deckRender.check('t').then(r => r.slides.map(s => s.issues.join(' | ')))",
        "(async () => { const core = await import(location.origin + '/_artifact/slides/app/core.js');"
        " const { measureDeck } = await import(location.origin + '/_artifact/slides/app/measure.js');"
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
}

inline void expect_render(const std::vector<std::string>& lines) {
    const auto steps = render_steps();
    ASSERT_EQ(lines.size(), steps.size()) << (lines.empty() ? "" : lines.back());
    // The line is a JSON array with one string per slide. An empty string and a comma right after
    // the opening bracket mean the first slide has no issues.
    EXPECT_EQ(lines[1].find("\"\","), 1u) << lines[1];
    // The curly quotes are looked for as backslash escapes because the line is still JSON text
    // here, not yet parsed.
    EXPECT_NE(lines[1].find("<p> \\u201cRunning off the edge\\u201d runs"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("off the right of the slide."), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("<p> \\u201cFaint words\\u201d is hard to read on its ground"), std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2], "true");
}

}  // namespace slides::testing
