#pragma once

// The code editor: the entity that owns an editor's text model (the
// buffer, its folds) and everything its drawing keeps between frames (scroll
// offsets, the shaped lines, the highlighter's styles, the decorations, the
// language providers, the completion and hover popovers, the settings). A
// view places it with `gui::view(editor)`; the element it renders is in
// editor_element.h, its commands in editor_input.cpp, and the operations
// callers run on it by name in operations.h.
//
//   auto editor = app.new_entity<editor::CodeEditor>([](auto& cx) { return editor::CodeEditor(cx, text); });
//   editor.update(app, [](editor::CodeEditor& e, auto& cx) { e.set_language("cpp", cx); });
//   div().child(gui::view(editor))

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>
#include <QPointF>
#include <QRectF>

#include "editor/buffer.h"
#include "editor/folds.h"
#include "editor/layers.h"
#include "editor/line_layouts.h"
#include "editor/motion.h"
#include "editor/providers.h"
#include "gui/element.h"
#include "gui/window.h"
#include "kit/markdown/view.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "theme/preferences.h"

namespace editor {

struct EditorSettings {
    std::size_t tab_size = 4;
    bool soft_wrap = false;
    bool line_numbers = true;
    bool indent_guides = true;
    bool folding = true;
    // Shown while the text is empty.
    std::string placeholder;
    // Empty, or 0: the applied theme's code font and size.
    std::string font_family;
    float font_size = 0;
    friend bool operator==(const EditorSettings&, const EditorSettings&) = default;
};

// What the last layout found, which operations read: the lines in view and
// the sizes. Coordinates are the window's.
struct LayoutFacts {
    bool laid_out = false;
    std::size_t first_line = 0;
    // Exclusive.
    std::size_t end_line = 0;
    float line_height = 0;
    QRectF bounds;
    QRectF text_area;
    float gutter_width = 0;
};

// The font and sizes of a frame.
struct Metrics {
    QFont font;
    float line_height = 20;
    float char_width = 8;
    float gutter_width = 0;
    float rem = 16;
};

struct CompletionState {
    // Where the word being completed starts.
    std::size_t word_start = 0;
    std::vector<CompletionItem> items;
    // Indices into items that match what was typed since, best first.
    std::vector<std::size_t> shown;
    std::size_t selected = 0;
    // When it was asked, and when its first items came.
    runtime::Instant asked_at{};
    std::optional<runtime::Instant> answered_at = std::nullopt;
};

struct HoverState {
    std::size_t offset = 0;
    std::string text;
    // The pointer's place when it was asked, in the window.
    QPointF at;
    bool markdown = true;
    // The text as drawn, made with the card.
    std::optional<runtime::Entity<kit::markdown::MarkdownView>> rendered = {};
    // A card taller than the room it has scrolls.
    gui::ScrollHandle scroll = {};
};

// A text dragged out of an editor, for another editor to take.
struct DraggedText {
    std::string text;
};

// What the editor asks of its owner.
struct DefinitionRequested {
    std::vector<Location> locations;
};
struct OtherFilesEdited {
    std::vector<FileEdits> edits;
};
// A language request that ended without an answer, in a sentence for the
// owner to show.
struct RequestFailed {
    std::string message;
};
struct RenameRequested {
    Range word;
    std::string name;
};

class EditorTextClient;

class CodeEditor {
public:
    // Typing that pauses this long starts a new undo step (the buffer's rule).
    static constexpr runtime::Duration hover_delay = std::chrono::milliseconds(500);
    // A completion list that came this late is a surprise: Return and Tab
    // keep their own meaning until it has been in sight this long, so that
    // a key pressed before it showed never takes it.
    static constexpr runtime::Duration late_completion = std::chrono::milliseconds(500);
    static constexpr runtime::Duration late_completion_settle = std::chrono::milliseconds(400);
    // Lines shaped above and below those in view.
    static constexpr std::size_t overdraw_lines = 8;

    CodeEditor(runtime::Context<CodeEditor>& cx, std::string_view text = {});
    ~CodeEditor();
    CodeEditor(CodeEditor&&) noexcept;
    CodeEditor& operator=(CodeEditor&&) noexcept;

    gui::Element render(gui::Window& window, runtime::Context<CodeEditor>& cx);

    // ----- The model
    Buffer& buffer() { return *m_buffer; }
    const Buffer& buffer() const { return *m_buffer; }
    const Rope& text() const { return m_buffer->text(); }
    Folds& folds() { return m_folds; }
    // The folds were changed from outside: the rows shown follow.
    void folds_changed(runtime::Context<CodeEditor>& cx);
    const Folds& folds() const { return m_folds; }
    // The blocks that can be folded, found by the editor's owner (from the
    // braces of the text); sorted by first line, one per first line. They
    // follow edits until the owner finds them again, and go while folding
    // is off.
    void set_fold_candidates(std::vector<Fold> candidates, runtime::Context<CodeEditor>& cx);
    const std::vector<Fold>& fold_candidates() const { return m_fold_candidates; }
    // The candidate that starts on `line`.
    std::optional<Fold> fold_candidate_at(std::size_t line) const;
    // Takes up the buffer's changes since the last call: the shaped lines,
    // the layers, the popovers and the highlighter follow them. Every
    // command calls it; a render does too, for changes made from outside.
    void take_changes(runtime::Context<CodeEditor>& cx);

    // ----- Settings
    const EditorSettings& settings() const { return m_settings; }
    void set_settings(EditorSettings settings, runtime::Context<CodeEditor>& cx);
    void set_placeholder(std::string placeholder, runtime::Context<CodeEditor>& cx);
    // Disabled: refuses edits as read-only does, and takes no focus.
    bool disabled() const { return m_disabled; }
    void set_disabled(bool disabled, runtime::Context<CodeEditor>& cx);
    bool refuses_edits() const { return m_disabled || m_buffer->read_only(); }

    // ----- Scrolling and layout
    // Pixels scrolled right and down (never negative).
    QPointF scroll_offset() const { return m_scroll; }
    // Taken up at the next layout, kept within the text there.
    void set_scroll_offset(QPointF offset, runtime::Context<CodeEditor>& cx);
    const LayoutFacts& layout_facts() const { return m_facts; }
    const Metrics& metrics() const { return m_metrics; }
    // Scrolls the least that shows the main cursor, from the last layout.
    void reveal_cursor();
    // The top of a line's first row, from the top of the text.
    double line_top(std::size_t line) const;
    double line_height_of(std::size_t line) const;
    double content_height() const;
    // The line whose rows cover y (from the top of the text).
    std::size_t line_at_y(double y) const;
    // The byte nearest to a point in window coordinates.
    std::size_t offset_at(QPointF window_point) const;
    // Where the caret before `offset` stands, in window coordinates.
    QRectF caret_rect(std::size_t offset) const;

    // ----- Language
    // The language token, a file extension or file name ("rs", "Makefile"),
    // that chooses the highlighter (`syntax::highlighter_for_language`); it
    // follows every change from then on.
    void set_language(std::string_view name, runtime::Context<CodeEditor>& cx);
    const HighlightLayer& highlights() const { return m_highlight; }
    // The style runs of a line as drawn now.
    std::vector<kit::StyledRun> line_runs(std::size_t line, const runtime::App& app) const;
    void set_provider(std::size_t slot, std::shared_ptr<LanguageProvider> provider, runtime::Context<CodeEditor>& cx);
    void set_providers_enabled(bool enabled, runtime::Context<CodeEditor>& cx);
    bool has_provider() const;
    // The filled slots, in order, while providers are on.
    std::vector<std::shared_ptr<LanguageProvider>> providers() const;
    ProviderRequest request_at(std::size_t offset) const;

    // ----- Decorations
    const Decorations& decorations() const { return m_decorations; }
    // Diagnostics of the text of `version`; those of another version than
    // the one shown are dropped.
    void set_diagnostics(std::uint64_t version, std::vector<Diagnostic> diagnostics, runtime::Context<CodeEditor>& cx);
    void set_change_marks(std::vector<ChangeMark> marks, runtime::Context<CodeEditor>& cx);
    void set_search_matches(std::vector<Range> matches, runtime::Context<CodeEditor>& cx);
    void set_inline_blocks(std::vector<InlineBlock> blocks, runtime::Context<CodeEditor>& cx);

    // ----- Popovers
    const std::optional<CompletionState>& completion() const { return m_completion; }
    const std::optional<HoverState>& hover() const { return m_hover; }
    // Asks the providers for completions at the cursor.
    void request_completions(runtime::Context<CodeEditor>& cx);
    // Accepts the selected completion; false when none is shown, or, for a
    // key, when a late list has not yet been in sight long enough.
    bool accept_completion(runtime::Context<CodeEditor>& cx, bool by_key = true);
    bool completion_takes_keys(runtime::Instant now) const;
    // The serial of the language request under way, for an answer to tell
    // whether it is still the one asked for.
    std::uint64_t current_request() const { return m_request; }
    void select_completion(int delta, runtime::Context<CodeEditor>& cx);
    void close_popovers(runtime::Context<CodeEditor>& cx);
    // The pointer moved over the text with no button held: a hover is asked
    // for once it rests there.
    void pointer_moved(QPointF window_point, runtime::Context<CodeEditor>& cx);
    void pointer_rested(QPointF window_point, runtime::Context<CodeEditor>& cx);
    // The pointer is over neither the text nor the hover card: the card
    // closes and no rest or late answer opens one until it comes back.
    void pointer_left(runtime::Context<CodeEditor>& cx);
    void request_definition(std::size_t offset, runtime::Context<CodeEditor>& cx);
    void request_code_actions(runtime::Context<CodeEditor>& cx);
    const std::vector<CodeAction>& code_actions() const { return m_code_actions; }
    std::size_t code_action_selected() const { return m_code_action_selected; }
    void apply_code_action(std::size_t index, runtime::Context<CodeEditor>& cx);
    // Applies edits of this document (in the current text) as one step.
    void apply_edits(std::vector<TextEdit> edits, runtime::Context<CodeEditor>& cx);

    // ----- Focus, caret and the input method
    const gui::FocusHandle& focus_handle() const { return m_focus; }
    void focus(gui::Window& window);
    const std::string& preedit() const { return m_preedit; }
    void set_preedit(std::string preedit) { m_preedit = std::move(preedit); }
    const std::shared_ptr<EditorTextClient>& text_client() const { return m_client; }

    // ----- The pointer gesture in progress (element state of the drawing)
    struct Gesture {
        Granularity granularity = Granularity::Character;
        Range origin;
        bool selecting = false;
        // A press inside the selection, which may become a drag of its text.
        bool maybe_text_drag = false;
        bool dragging_text = false;
        std::size_t drop_at = 0;
        QPointF pressed_at;
        // Where the position bar's thumb was taken, from its top, while it is dragged.
        std::optional<double> bar_grab;
    };
    Gesture& gesture() { return m_gesture; }
    const Gesture& gesture() const { return m_gesture; }

    // The x each selection keeps through a run of Up and Down moves over
    // wrapped rows, valid while the selections are the ones it left.
    struct RowGoals {
        Selections after;
        std::vector<double> x;
    };
    RowGoals& row_goals() { return m_row_goals; }

    // The shaped lines and the vertical map: caches of what the text looks
    // like, filled while painting.
    LineLayouts& lines() const { return *m_lines; }
    // The metrics of a frame, from the theme and the settings.
    void update_metrics(const gui::Window& window, const runtime::App& app);
    // Takes up the bounds of a layout.
    void laid_out(const QRectF& bounds);
    // The shaping of a line as drawn now.
    const ShapedLine& shaped_line(std::size_t line, const runtime::App& app) const;
    // The line shown with the largest text, for the horizontal scroll.
    float widest_line() const { return m_widest; }

    // Counts, for tests of what is drawn again.
    std::size_t renders() const { return m_renders; }

private:
    void after_change(const Change& change);
    void schedule_highlight(runtime::Context<CodeEditor>& cx);
    void refilter_completion(runtime::Context<CodeEditor>& cx);
    // Shapes a line with these runs, the pre-edit inserted at the cursor.
    const ShapedLine& shape_line(std::size_t line, std::vector<kit::StyledRun> runs) const;
    void rebuild_tops() const;
    bool plain_vertical() const;
    void clamp_scroll();

    runtime::App* m_app = nullptr;
    std::unique_ptr<Buffer> m_buffer;
    std::shared_ptr<std::vector<Change>> m_changes;
    runtime::Subscription m_buffer_listener;
    Folds m_folds;
    std::vector<Fold> m_fold_candidates;
    EditorSettings m_settings;
    bool m_disabled = false;
    std::string m_preedit;

    std::unique_ptr<LineLayouts> m_lines;
    HighlightLayer m_highlight;
    bool m_highlight_scheduled = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    Decorations m_decorations;

    std::array<std::shared_ptr<LanguageProvider>, provider_slots> m_providers{};
    bool m_providers_on = true;
    std::optional<CompletionState> m_completion;
    std::optional<HoverState> m_hover;
    std::vector<CodeAction> m_code_actions;
    std::size_t m_code_action_selected = 0;
    std::uint64_t m_request = 0;
    runtime::Task<void> m_hover_timer;
    bool m_pointer_away = true;

    QPointF m_scroll;
    LayoutFacts m_facts;
    Metrics m_metrics;
    mutable float m_widest = 0;
    // Tops of the lines when some line is not one row high.
    mutable std::vector<double> m_tops;
    mutable bool m_tops_dirty = true;

    gui::FocusHandle m_focus;
    std::shared_ptr<EditorTextClient> m_client;
    Gesture m_gesture;
    RowGoals m_row_goals;
    std::size_t m_renders = 0;
};

}  // namespace editor
