#include "artifact_server/kinds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "artifacts/library.h"
#include "served.h"

namespace artifacts {
namespace {

using testing::ask;
using testing::connect_to;
using testing::read_until_closed;
using testing::Served;

// Claims its page and its own calls; records who asked.
class DeckKind final : public PageKind {
public:
    // One request as the server presented it: its path, the asker's rights, and the page number
    // taken from the X-Artifact-Page header.
    struct Seen {
        std::string path;
        bool owner;
        bool may_change;
        std::optional<std::uint64_t> page;
    };
    // Records before it decides, so a request it leaves to the site is in the list as well.
    std::optional<HttpResponse> serve(const KindRequest& asked) override {
        const std::string& path = asked.request.path;
        {
            // The server may be adding a request while the test reads the list. The lock ends with
            // this block, before the answer is made.
            std::lock_guard lock(m_lock);
            seen.push_back({path, asked.owner, asked.may_change, asked.page});
        }
        if (path == "/" || path == "/index.html" || path.starts_with("/_artifact/slides/"))
            return text_response(200, "deck " + asked.artifact_id);
        // None means the kind makes no claim, and the server goes on to the site's files.
        return std::nullopt;
    }
    void forget(const std::string& id) override { forgotten.push_back(id); }
    // Hands out a copy made under the lock, so the caller can look through it while further
    // requests come in.
    std::vector<Seen> seen_now() {
        std::lock_guard lock(m_lock);
        return seen;
    }
    std::vector<Seen> seen;
    std::vector<std::string> forgotten;

private:
    std::mutex m_lock;
};

std::string get(const Served& served, const std::string& target, const std::string& extra = "") {
    return ask(served.port, "GET " + target + " HTTP/1.1\r\nHost: " + served.host() + "\r\n" + extra + "\r\n");
}

// The running server reads `kind` while it answers, so it is changed under the exclusive lock.
// `server` is declared before the lock and so keeps the server alive until the lock is released.
void set_kind(const Served& served, std::string kind) {
    auto server = served.server();
    std::unique_lock lock(server->kind_lock);
    server->kind = std::move(kind);
}

TEST(PageKinds, a_second_registration_replaces_and_releases_the_first) {
    KindRegistry registry;
    auto first = std::make_shared<DeckKind>();
    std::weak_ptr<DeckKind> first_seen = first;
    // Moved in, so the registry is the one owner left. The weak pointer can then tell that the
    // replacement let the first kind go; a pointer kept here would hold it alive.
    register_kind(registry, "slides", std::move(first));
    auto second = std::make_shared<DeckKind>();
    register_kind(registry, "slides", second);
    EXPECT_TRUE(first_seen.expired());
    EXPECT_EQ(registry.find("slides"), second);
    registry.forget_everywhere("abc234");
    EXPECT_EQ(second->forgotten, std::vector<std::string>{"abc234"});
}

// Runs one server through several kinds and checks the order of answers: first whether the asker
// may ask at all, then the kind, then the site.
TEST(PageKinds, the_kind_answers_first_and_leaves_the_rest_to_the_site) {
    Served served;
    served.site("notes.txt", "site file");
    auto deck = std::make_shared<DeckKind>();
    register_kind(*served.server()->kinds, "slides", deck);
    const std::string foreign = "Origin: http://evil.example\r\n";
    struct Case {
        const char* kind;
        const char* target;
        std::string extra;
        const char* status;
        const char* body;
    };
    // Under a kind, requests from a foreign page to app paths get 403, even for the kit's script;
    // client.js alone is still given out. With no kind the kit's script goes to a cross-site asker
    // too. "board" is a kind nobody registered, and its site is served as if it had none.
    const Case cases[] = {
        {"slides", "/", "", "200", "deck abc234"},
        {"slides", "/index.html", "", "200", "deck abc234"},
        {"slides", "/notes.txt", "", "200", "site file"},
        {"slides", "/_artifact/slides/deck", "", "200", "deck abc234"},
        {"slides", "/_artifact/slides/deck", foreign, "403", "only the artifact's own page may ask this"},
        {"slides", "/_artifact/kit/ui.js", "Sec-Fetch-Site: cross-site\r\n", "403", "only the artifact's own page"},
        {"slides", "/_artifact/client.js", foreign, "200", "window.artifact"},
        {"", "/_artifact/kit/ui.js", "Sec-Fetch-Site: cross-site\r\n", "200", "export function keys"},
        {"board", "/notes.txt", "", "200", "site file"},
    };
    for (const Case& c : cases) {
        set_kind(served, c.kind);
        const std::string answer = get(served, c.target, c.extra);
        EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + c.status)) << c.kind << " " << c.target << answer;
        EXPECT_NE(answer.find(c.body), std::string::npos) << c.kind << " " << c.target;
    }
    // The owner's page, its number read from the header.
    set_kind(served, "slides");
    // Drops what the table's requests left behind, so the count of one below is this request
    // alone.
    deck->seen.clear();
    (void)get(served, "/_artifact/slides/deck", "X-Artifact-Page: 7\r\n");
    // Has to stop the test when it fails, since the next lines read the first entry.
    ASSERT_EQ(deck->seen_now().size(), 1u);
    EXPECT_TRUE(deck->seen_now()[0].owner);
    EXPECT_TRUE(deck->seen_now()[0].may_change);
    EXPECT_EQ(deck->seen_now()[0].page, 7u);
}

TEST(PageKinds, a_look_only_guest_reaches_the_kind_without_rights) {
    ServerSettings settings = testing::test_settings();
    // A second loopback address stands for the network, so sharing can be tried on a machine
    // without one. It is part of the settings the server is built with, so it is set first.
    settings.network = {127, 0, 0, 2};
    Served served(settings);
    auto deck = std::make_shared<DeckKind>();
    register_kind(*served.server()->kinds, "slides", deck);
    set_kind(served, "slides");
    const Artifact artifact = *read_artifact(served.folder);
    const std::string key = "kkkkkkkkkkkkkkkkkkkkkkkkkk";
    // The guest is let in with the key but, by the last argument, may not change anything. The
    // request below brings the key in a cookie named after the artifact's id, and its Host differs
    // from the address connected to, which this port accepts.
    auto port = served.servers->share_on_network({artifact}, artifact, key, false);
    ASSERT_TRUE(port) << port.error().with_causes();
    Fd fd = connect_to(*port, {127, 0, 0, 2});
    ASSERT_TRUE(fd);
    (void)send_all(fd.get(), "GET / HTTP/1.1\r\nHost: 192.0.2.1:1\r\nCookie: artifact_abc234=" + key + "\r\n\r\n");
    ::shutdown(fd.get(), SHUT_WR);
    // Sending was ended before this, so the server sees that no further request comes and closes,
    // which ends the read.
    EXPECT_NE(read_until_closed(fd.get()).find("deck abc234"), std::string::npos);
    ASSERT_EQ(deck->seen_now().size(), 1u);
    // The guest gets the kind's page like the owner does; what differs is the rights passed along,
    // which the kind itself must heed.
    EXPECT_FALSE(deck->seen_now()[0].owner);
    EXPECT_FALSE(deck->seen_now()[0].may_change);
}

TEST(PageKit, the_style_sheet_and_the_script_are_served_uncached) {
    Served served;
    const std::string css = get(served, "/_artifact/kit/kit.css");
    EXPECT_TRUE(css.starts_with("HTTP/1.1 200 ")) << css;
    EXPECT_NE(css.find("Content-Type: text/css; charset=utf-8\r\n"), std::string::npos);
    // no-cache lets a browser keep a copy but makes it ask again before using it, so a changed kit
    // reaches pages already opened once.
    EXPECT_NE(css.find("Cache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_NE(css.find("--ui-accent: #4f7cff;"), std::string::npos);
    const std::string script = get(served, "/_artifact/kit/ui.js");
    EXPECT_NE(script.find("Content-Type: text/javascript; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(script.find("export function colourPicker"), std::string::npos);
    EXPECT_TRUE(ask(served.port,
                    "POST /_artifact/kit/ui.js HTTP/1.1\r\nHost: " + served.host() + "\r\nContent-Length: 0\r\n\r\n")
                    .starts_with("HTTP/1.1 404 "));
}

// The kit run in a real engine: Debian's Chromium, headless, prints the page
// once its module ran.
TEST(PageKit, runs_in_a_browser) {
    const char* chromium = "/usr/bin/chromium";
    if (::access(chromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed";
    Served served;
    // The popover's content is 200 pixels high. Thirty pixels above the window's lower edge it has
    // no room below and must open above; at y 10 with a height of 20 it opens below at 36, which
    // leaves a gap of 6. The second popover must have closed the first. Of the menu's four entries
    // the empty one and the separator do not count as items.
    served.site("kit.html",
                R"page(<!doctype html><html><head><link rel="stylesheet" href="/_artifact/kit/kit.css"></head>
<body><pre id="out">waiting</pre><script type="module">
import { keys, icon, popover, menu, hex, h } from "/_artifact/kit/ui.js";
const out = [];
out.push("keys=" + keys("\u21e7\u2318Z"));
out.push("plus=" + icon("plus").querySelectorAll("path").length);
out.push("unknown=" + icon("no-such").childElementCount);
const tall = () => h("div", { style: { height: "200px", width: "120px" } });
const low = popover({ x: 20, y: innerHeight - 30, width: 40, height: 20 }, tall());
out.push("low=" + (low.position.y < innerHeight - 30 ? "above" : "below"));
const high = popover({ x: 20, y: 10, width: 40, height: 20 }, tall());
out.push("high=" + (high.position.y === 36 ? "below" : high.position.y));
out.push("one=" + document.querySelectorAll(".popover").length);
const m = menu({ x: 10, y: 10 }, [{ label: "Cut", hint: "Ctrl+X" }, {}, { separator: true }, { label: "Gone", disabled: true }]);
out.push("items=" + m.element.querySelectorAll(".menu-item").length);
out.push("hex=" + hex("rgba(255, 0, 0, 0.5)") + "," + hex("white"));
document.getElementById("out").textContent = out.join(" ");
</script></body></html>)page");
    // A profile of its own keeps the run apart from the user's browser. Run as root, Chromium does
    // not start with its sandbox, so it is switched off in that case alone.
    qm_test::TempDir profile;
    // The page is printed once it has loaded, after its module ran; the
    // timeout only bounds a hang, wide enough for a busy machine.
    std::string command = std::string(chromium) + " --headless --disable-gpu --no-first-run " +
                          (::geteuid() == 0 ? "--no-sandbox " : "") + "--user-data-dir=" + profile.path().string() +
                          " --timeout=60000 --dump-dom http://127.0.0.1:" + std::to_string(served.port) +
                          "/kit.html 2>/dev/null";
    std::string dom;
    // If the command cannot be started the text stays empty and the check below fails, showing
    // nothing.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) dom.append(buffer, got);
        ::pclose(pipe);
    }
    // Searched for, not compared, as the dump is the whole document. The script's own text is in
    // it too but does not hold this joined line, so a match means the module ran to its end. An
    // opacity of 0.5 becomes 80 in hex, and a full one is left out.
    EXPECT_NE(dom.find("keys=Ctrl+Shift+Z plus=2 unknown=0 low=above high=below one=1 items=2 "
                       "hex=#ff000080,#ffffff"),
              std::string::npos)
        << dom;
}

}  // namespace
}  // namespace artifacts
