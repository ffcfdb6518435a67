#pragma once

// The kit's buttons as the engine the program ships shows them, on any page
// that uses the kit, in a light and a dark theme: hovered, a button's label
// stands out from its ground and a primary button stays primary; pressed,
// its tint shows and its label still reads. The colours are the view's own
// pixels, so whatever the page's rules are made of, what is checked is what
// a user sees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "webview/testing/engine_page.h"

namespace artifacts::testing {

// The app sets these from its theme (`page_theme_css`); two of its kind.
struct KitTheme {
    std::string name;
    std::string css;
};
inline const std::vector<KitTheme> kit_themes = {
    {"light",
     "--ui-bg:#ffffff;--ui-fg:#1d2128;--ui-muted:#687081;--ui-border:#dfe2e8;--ui-surface:#ffffff;"
     "--ui-hover:#eceef2;--ui-accent:#2f6fec;--ui-accent-fg:#ffffff;--ui-danger:#d92d3a;--ui-success:#1f9d55;"
     "--ui-warning:#c77d12;--ui-stage:#f3f4f7;--ui-scheme:light;"},
    {"dark",
     "--ui-bg:#17181c;--ui-fg:#e9eaee;--ui-muted:#9a9ea9;--ui-border:#2c2e36;--ui-surface:#1f2126;"
     "--ui-hover:#2a2c33;--ui-accent:#4f7cff;--ui-accent-fg:#ffffff;--ui-danger:#e5484d;--ui-success:#3fb76b;"
     "--ui-warning:#e2a336;--ui-stage:#111216;--ui-scheme:dark;"},
};

inline double luminance(const QColor& c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
inline double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
inline int drift(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}
// A computed colour, "rgb(r, g, b)" or "rgba(r, g, b, a)".
inline QColor css_colour(const base::Json& value) {
    if (!value.is_string()) return {};
    int r = 0, g = 0, b = 0;
    const std::string text = value.get<std::string>();
    if (std::sscanf(text.c_str(), "rgb(%d, %d, %d)", &r, &g, &b) == 3 ||
        std::sscanf(text.c_str(), "rgba(%d, %d, %d", &r, &g, &b) == 3)
        return QColor(r, g, b);
    return {};
}

// Marks the buttons checked (`data-kit-probe`): the first visible primary,
// the first visible plain one and one toggle. Answers where each is, where
// its ground shows (beside its label), its label's colour, and a point over
// no control at all for the mouse to rest on.
inline const std::string find_kit_buttons = R"JS((() => {
  const seen = (b) => {
    const r = b.getBoundingClientRect();
    if (r.width < 12 || r.height < 12 || b.disabled) return false;
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!at && (at === b || b.contains(at));
  };
  const all = [...document.querySelectorAll(".btn")].filter(seen);
  const pick = {
    primary: all.find((b) => b.classList.contains("btn-primary")),
    plain: all.find((b) => !b.classList.contains("btn-primary") && !b.hasAttribute("aria-pressed") && !b.classList.contains("btn-danger")),
    toggle: all.find((b) => b.getAttribute("aria-pressed") === "false") || all.find((b) => b.getAttribute("aria-pressed") === "true"),
  };
  const out = {};
  for (const [what, b] of Object.entries(pick)) {
    if (!b) continue;
    b.setAttribute("data-kit-probe", what);
    const r = b.getBoundingClientRect();
    out[what] = { x: r.left + r.width / 2, y: r.top + r.height / 2, gx: Math.round(r.left + 3), gy: Math.round(r.top + r.height / 2), label: (b.textContent || b.title || "").trim() };
  }
  const W = innerWidth, H = innerHeight;
  for (let y = 4; y < H && !out.rest; y += 23)
    for (let x = 4; x < W && !out.rest; x += 31) {
      const at = document.elementFromPoint(x, y);
      if (at && !at.closest("button, a, input, select, textarea, [tabindex], .btn")) out.rest = { x, y };
    }
  return out;
})())JS";

inline std::string probe(const std::string& what) {
    return "document.querySelector('[data-kit-probe=\"" + what + "\"]')";
}

// `where` names the page in the failures.
inline void expect_kit_buttons(webview::testing::EnginePage& page, const std::string& where) {
    const base::Json found = page.value(find_kit_buttons);
    ASSERT_TRUE(found.is_object()) << where << ": " << found.dump();
    ASSERT_TRUE(found.contains("rest")) << where << ": no place for the mouse to rest";
    ASSERT_TRUE(found.contains("plain") && found.contains("toggle")) << where << ": " << found.dump();
    const QPointF rest(found["rest"]["x"].get<double>(), found["rest"]["y"].get<double>());
    auto ground = [&](const std::string& what) {
        return QPoint(found[what]["gx"].get<int>(), found[what]["gy"].get<int>());
    };
    auto label = [&](const std::string& what) {
        return css_colour(page.value("getComputedStyle(" + probe(what) + ").color"));
    };
    for (const KitTheme& theme : kit_themes) {
        const std::string context = where + ", " + theme.name + " theme";
        ASSERT_EQ(page.value("(() => { let s = document.getElementById('chrome'); if (!s) { s = "
                             "document.createElement('style'); s.id = 'chrome'; document.head.prepend(s); }"
                             " s.textContent = ':root{" +
                             theme.css + "}'; return true; })()"),
                  true);
        for (const char* what : {"primary", "plain"}) {
            if (!found.contains(what)) continue;
            page.move(rest);
            const QColor resting = page.colour_at(ground(what));
            page.move(QPointF(found[what]["x"].get<double>(), found[what]["y"].get<double>()));
            ASSERT_EQ(page.value("new Promise(r => { const end = Date.now() + 3000; const t = () => " + probe(what) +
                                 ".matches(':hover') || Date.now() > end ? r(" + probe(what) +
                                 ".matches(':hover')) : setTimeout(t, 30); t(); })"),
                      true)
                << context << ": " << what;
            const QColor hovered = page.colour_at(ground(what));
            if (const char* shots = std::getenv("QM_ENGINE_SHOTS"))
                page.save_picture(std::string(shots) + "/" + where + " " + theme.name + " " + what + " hovered.png");
            const QColor text = label(what);
            ASSERT_TRUE(text.isValid()) << context;
            const std::string name = context + ", the " + what + " button \u201c" +
                                     found[what]["label"].get<std::string>() + "\u201d hovered";
            EXPECT_GE(contrast(text, hovered), 3.0)
                << name << ": label " << text.name().toStdString() << " on " << hovered.name().toStdString();
            if (std::string(what) == "primary") {
                EXPECT_LE(drift(resting, hovered), 48)
                    << name << " is no longer primary: " << resting.name().toStdString() << " became "
                    << hovered.name().toStdString();
            }
        }
        page.move(rest);
        const std::string toggle = probe("toggle");
        const base::Json was = page.value(toggle + ".getAttribute('aria-pressed')");
        ASSERT_TRUE(page.value(toggle + ".setAttribute('aria-pressed', 'false')").is_null());
        const QColor off = page.colour_at(ground("toggle"));
        ASSERT_TRUE(page.value(toggle + ".setAttribute('aria-pressed', 'true')").is_null());
        const QColor on = page.colour_at(ground("toggle"));
        const QColor text = label("toggle");
        const std::string name =
            context + ", the toggle \u201c" + found["toggle"]["label"].get<std::string>() + "\u201d";
        EXPECT_GE(drift(on, off), 12) << name << " pressed shows no tint: " << on.name().toStdString() << " against "
                                      << off.name().toStdString();
        EXPECT_GE(contrast(text, on), 3.0)
            << name << " pressed: label " << text.name().toStdString() << " on " << on.name().toStdString();
        (void)page.value(toggle + ".setAttribute('aria-pressed', " + was.dump() + ")");
        // QM_ENGINE_SHOTS names a folder for pictures of the pages checked.
        if (const char* shots = std::getenv("QM_ENGINE_SHOTS"))
            page.save_picture(std::string(shots) + "/" + where + " " + theme.name + ".png");
    }
}

}  // namespace artifacts::testing
