/*
 * Replaces the word "secondary" with "ctrl" in keystroke texts and keeps each made text until the
 * process ends, so that views of it can be handed out. A mutex guards the shared table through
 * both lookup and insertion. The same code unwraps finished key bindings, or logs the error and
 * aborts.
 */
#include "ui/keystrokes.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.h"

namespace ui {

namespace {

struct KeystrokeTable {
    std::mutex lock;
    std::map<std::string_view, std::string_view, std::less<>> made;
    // The made texts; a deque never moves what it holds.
    std::deque<std::string> texts;
};

KeystrokeTable& table() {
    static KeystrokeTable* t = new KeystrokeTable;  // never destroyed: callers keep the texts
    return *t;
}

// Splits at spaces and hyphens and copies the separators: "secondary-k secondary-s" becomes
// "ctrl-k ctrl-s". Only a whole part is replaced.
std::string make_platform_text(std::string_view k) {
    std::string out;
    out.reserve(k.size());
    std::size_t start = 0;
    while (true) {
        std::size_t end = k.find_first_of(" -", start);
        std::string_view part = k.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out += part == "secondary" ? std::string_view("ctrl") : part;
        if (end == std::string_view::npos) break;
        out += k[end];
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string_view platform_keystroke(std::string_view keystroke) {
    if (keystroke.find("secondary") == std::string_view::npos) return keystroke;
    auto& t = table();
    std::lock_guard guard(t.lock);
    if (auto it = t.made.find(keystroke); it != t.made.end()) return it->second;
    std::string& text = t.texts.emplace_back(make_platform_text(keystroke));
    // Shrinking can move the characters, so it comes before the map takes a view of them.
    text.shrink_to_fit();
    t.made.emplace(keystroke, text);
    return text;
}

std::vector<gui::KeyBinding> bindings_or_stop(base::Result<std::vector<gui::KeyBinding>> made) {
    if (made) return std::move(*made);
    QM_ERROR("bug: {}; stopping", made.error().with_causes());
    // abort does not run exit handlers, so the message is flushed first.
    base::log::flush();
    std::abort();
}

}  // namespace ui
