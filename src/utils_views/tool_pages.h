#pragma once

// The pages of the text, number, network, time and colour tools: Regex,
// Text diff and Markdown (`text_pages.cpp`), Text tools, Number bases and
// IP network (`inspect_pages.cpp`), Cron and Color (`cron_color_pages.cpp`).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editor/code_editor.h"
#include "git/diff.h"
#include "gui/input.h"
#include "gui/window.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "theme/color.h"
#include "utils/cert_qr.h"
#include "utils/regex.h"
#include "utils/text_facts.h"
#include "utils_views/dialog.h"

namespace utils {

using EditorInput = runtime::Entity<editor::CodeEditor>;

// Runs `changed` on the page after each change of an editor, once the
// editor's own update is over.
template <class V>
runtime::Subscription on_editor_change(const EditorInput& editor, runtime::WeakEntity<V> page, runtime::App& app,
                                       void (V::*changed)(runtime::Context<V>&)) {
    return editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>&) {
        return e.buffer().on_change([page, app = &app, changed](const editor::Change&) {
            app->defer([page, changed](runtime::App& a) {
                page.update_if_live(a, [&](V& v, runtime::Context<V>& cx) { (v.*changed)(cx); });
            });
        });
    });
}

// A box of the given height holding the editor.
gui::Element editor_box(std::string id, const EditorInput& editor, gui::Length height);

// An editor's whole text.
std::string editor_text(const EditorInput& editor, const runtime::App& app);
// Replaces it; the editor's listeners hear of it as of any change.
void set_editor_text(const EditorInput& editor, std::string_view text, runtime::App& app);

// What one search of the Regex page found: the matches, and the text after
// replacing in the mode Replace.
struct RegexOutcome {
    RegexMatches matches;
    std::optional<std::string> replaced;
};
// Compiles, finds and replaces on copies, on the background executor.
[[nodiscard]] base::Result<RegexOutcome> regex_task(std::string pattern, std::string text,
                                                    std::optional<std::string> replacement, RegexFlags flags);

// The Regex page: the pattern with its four switches, the text with the
// matches marked, and the matches listed with their groups or the text
// after replacing; every change searches again 120 ms later in the
// background.
class Regex {
public:
    Regex(UtilityContext context, runtime::WeakEntity<Regex> self, runtime::App& app);
    gui::Element render(gui::Window& window, runtime::Context<Regex>& cx);

    void recompute(runtime::Context<Regex>& cx);
    void apply_outcome(std::optional<base::Result<RegexOutcome>> outcome, runtime::Context<Regex>& cx);
    void paste_text(const std::string& text, runtime::Context<Regex>& cx);

    UtilityContext context;
    gui::TextInput pattern;
    gui::TextInput replacement;
    EditorInput text;
    EditorInput output;
    RegexFlags flags;
    bool replace_mode = false;
    std::optional<base::Result<RegexOutcome>> outcome;
    runtime::Task<void> computation;
    runtime::Subscription text_changes;
    runtime::WeakEntity<Regex> self;
};

// What one comparison of the Text diff page gives: the patch to copy and
// the whole-text diff's files for the viewer.
struct DiffOutcome {
    std::string patch;
    std::vector<git::DiffFile> files;
};
[[nodiscard]] DiffOutcome diff_task(const std::string& before, const std::string& after, bool ignore_spaces);

// The Text diff page: Before and After compared in the background 120 ms
// after each change, shown side by side or in one column, with the counts
// and the patch to copy.
class Diff {
public:
    Diff(UtilityContext context, runtime::WeakEntity<Diff> self, runtime::App& app);
    gui::Element render(gui::Window& window, runtime::Context<Diff>& cx);

    void recompute(runtime::Context<Diff>& cx);
    void paste_text(const std::string& text, runtime::Context<Diff>& cx);
    void swap(runtime::Context<Diff>& cx);

    UtilityContext context;
    EditorInput before;
    EditorInput after;
    bool has_result = false;
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    std::string patch;
    std::vector<git::DiffFile> files;
    bool one_column = false;
    bool ignore_spaces = false;
    runtime::Task<void> pending;
    std::vector<runtime::Subscription> changes;
    runtime::WeakEntity<Diff> self;
};

// Opens a link of the Markdown preview when it is a web or mail address.
void open_preview_link(std::string_view url, gui::Window& window, runtime::App& app);

// The Markdown page: the text as it reads, or the HTML it becomes.
class Markdown {
public:
    Markdown(UtilityContext context, runtime::WeakEntity<Markdown> self, runtime::App& app);
    gui::Element render(gui::Window& window, runtime::Context<Markdown>& cx);

    void refresh_html(runtime::Context<Markdown>& cx);
    void set_input(const std::string& text, runtime::Context<Markdown>& cx);

    UtilityContext context;
    EditorInput markdown_input;
    EditorInput html_output;
    runtime::Entity<kit::markdown::MarkdownView> preview_view;
    bool preview = true;
    // A long text's HTML is being made on a worker: what shows is an earlier
    // text's, so it is not offered to copy.
    bool html_pending = false;
    runtime::Task<void> converting;
    runtime::Subscription subscription;
    runtime::WeakEntity<Markdown> self;
};

// The Text tools page: the case styles, the counts with what is hidden,
// and the lines sorted.
class TextTools {
public:
    TextTools(UtilityContext context, runtime::WeakEntity<TextTools> self);
    gui::Element render(gui::Window& window, runtime::Context<TextTools>& cx);
    void set_text(const std::string& text, runtime::Context<TextTools>& cx);

    UtilityContext context;
    gui::TextInput input;
    // 0 Cases, 1 Count and find, 2 Lines.
    std::size_t mode = 0;
    LineSortOptions lines;
    runtime::WeakEntity<TextTools> self;
};

// The Number bases page.
class Numbers {
public:
    Numbers(UtilityContext context, runtime::WeakEntity<Numbers> self);
    gui::Element render(gui::Window& window, runtime::Context<Numbers>& cx);

    UtilityContext context;
    gui::TextInput input;
    runtime::WeakEntity<Numbers> self;
};

// The IP network page: a network described, and whether an address is in it.
class Ip {
public:
    Ip(UtilityContext context, runtime::WeakEntity<Ip> self);
    gui::Element render(gui::Window& window, runtime::Context<Ip>& cx);

    UtilityContext context;
    gui::TextInput network_input;
    gui::TextInput address_input;
    runtime::WeakEntity<Ip> self;
};

struct CronPreset {
    std::string_view label;
    std::string_view line;
};
inline constexpr CronPreset cron_presets[] = {
    {"Every 5 minutes", "*/5 * * * *"},   {"Hourly", "0 * * * *"},
    {"Daily at 9", "0 9 * * *"},          {"Weekdays at 9", "0 9 * * 1-5"},
    {"Sundays at midnight", "0 0 * * 0"}, {"Monthly", "0 0 1 * *"},
};

// The Cron page: a line in words, field by field, and its next ten runs in
// this computer's time or UTC.
class Cron {
public:
    Cron(UtilityContext context, runtime::WeakEntity<Cron> self);
    gui::Element render(gui::Window& window, runtime::Context<Cron>& cx);

    UtilityContext context;
    gui::TextInput input;
    bool utc = false;
    runtime::WeakEntity<Cron> self;
};

// The Color page: a colour typed or picked, its forms, shades and contrast.
class ColorView {
public:
    ColorView(UtilityContext context, runtime::WeakEntity<ColorView> self);
    gui::Element render(gui::Window& window, runtime::Context<ColorView>& cx);

    void set_text(const std::string& text, runtime::Context<ColorView>& cx);
    void sync_picker();
    void on_pick(const theme::Hsla& picked, runtime::Context<ColorView>& cx);

    UtilityContext context;
    gui::TextInput input;
    gui::TextInput text_color_input;
    std::optional<theme::Hsla> picker;
    bool picker_open = false;
    runtime::WeakEntity<ColorView> self;
};

// The JWT page: a pasted token's algorithm, validity, claims and header,
// and its HMAC signature checked with a secret.
class Jwt {
public:
    struct Highlight {
        std::size_t begin = 0;
        std::size_t end = 0;
        // 0 header, 1 payload, 2 signature.
        int piece = 0;
        friend bool operator==(const Highlight&, const Highlight&) = default;
    };

    Jwt(UtilityContext context, runtime::WeakEntity<Jwt> self);
    gui::Element render(gui::Window& window, runtime::Context<Jwt>& cx);

    void set_token(const std::string& text, runtime::Context<Jwt>& cx);
    void refresh_highlights(runtime::Context<Jwt>& cx);

    UtilityContext context;
    gui::TextInput token;
    gui::TextInput secret;
    bool secret_is_base64 = false;
    std::vector<Highlight> highlights;
    runtime::WeakEntity<Jwt> self;
};

// The pieces of a token to colour: the header from after its last space
// (a "Bearer " stays plain), the payload and the signature; none when the
// text does not read as a token.
std::vector<Jwt::Highlight> token_highlights(std::string_view text);

// The QR code page: the text's code at a chosen level, copied as a picture
// or saved as a PNG file.
class QrView {
public:
    QrView(UtilityContext context, runtime::WeakEntity<QrView> self);
    gui::Element render(gui::Window& window, runtime::Context<QrView>& cx);
    void set_text(const std::string& text, runtime::Context<QrView>& cx);

    // Empty text: nothing; else the code or why it cannot be made.
    std::optional<base::Result<QrMatrix>> current_code() const;
    void copy_picture(gui::Window& window, runtime::Context<QrView>& cx);
    void save_picture(gui::Window& window, runtime::Context<QrView>& cx);

    UtilityContext context;
    gui::TextInput input;
    std::size_t level = 1;
    runtime::WeakEntity<QrView> self;
};

// The hex a picked colour is written as: "#rrggbb", or "#rrggbbaa" when
// not opaque.
std::string picked_hex(const theme::Hsla& picked);

}  // namespace utils
