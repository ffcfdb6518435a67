/*
 * Joins the text editing model to elements, key actions and drawn text. text_input builds an
 * element whose handlers reach the shared state through a weak pointer and make their changes
 * through TextInputRender::edit, which then passes the model's events to the handler and asks for
 * a frame. For drawing, layout_at shapes what shown_text returns and keeps one shaping per width,
 * while shown_text makes its text again only when the model's display revision moves. Line
 * movement and clicks read `shaped`, so they depend on a frame having set it. The model counts in
 * bytes and the shaping in UTF-16 units, so offsets are converted whenever they cross over.
 */
#include "gui/input.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/assert.h"
#include "gui/overlay.h"
#include "gui/text_input/utf16.h"
#include "gui/window.h"

namespace gui {

namespace {

// The model's view of the element's lines, over the shaping drawn last.
class ShapedLines final : public TextLayout {
public:
    explicit ShapedLines(const ParagraphLayout& shaped) : m_layout(shaped) {}
    std::size_t line_count() const override { return std::size_t(m_layout.line_count()); }
    // The byte offset is turned into a UTF-16 position once, because both line_of and cursor_x
    // take that unit.
    Position position_of(std::size_t offset) const override {
        const int pos = m_layout.utf16_of(offset);
        return {std::size_t(m_layout.line_of(pos)), m_layout.cursor_x(pos)};
    }
    std::size_t offset_at(std::size_t line, double x) const override {
        if (int(line) >= m_layout.line_count()) return m_layout.byte_of(std::numeric_limits<int>::max());
        return m_layout.byte_of(m_layout.offset_at_line(int(line), x));
    }
    LineRange line_range(std::size_t line) const override {
        // Past the last line the range is empty and sits at the end of the text, in agreement with
        // offset_at.
        if (int(line) >= m_layout.line_count()) {
            const std::size_t end = m_layout.byte_of(std::numeric_limits<int>::max());
            return {end, end};
        }
        auto [start, end] = m_layout.line_span(int(line));
        return {m_layout.byte_of(start), m_layout.byte_of(end)};
    }

private:
    // Not owned: the shaping must outlive this object, which is why the movement handler makes one
    // on the stack for a single move.
    const ParagraphLayout& m_layout;
};

// Makes a binding in the "TextInput" context. Keys that do not parse are a programmer error; where
// the assertion lets the program go on, an empty binding is returned instead of reading an absent
// one.
KeyBinding bind(std::string_view keys, AnyAction action) {
    auto binding = KeyBinding::make(keys, std::move(action), "TextInput");
    QM_ASSERT(binding.has_value());
    return binding ? std::move(*binding) : KeyBinding{};
}

}  // namespace

// Shift+Backspace deletes just as Backspace does, and several keys share Paste and Redo. The last
// two entries belong to the "Dialog" context instead: Enter and Escape are bound in both, so a key
// that the input lets go on can still confirm or cancel the dialog around it.
std::vector<KeyBinding> default_key_bindings() {
    return {
        bind("left", AnyAction(MoveLeft{})),
        bind("right", AnyAction(MoveRight{})),
        bind("up", AnyAction(MoveUp{})),
        bind("down", AnyAction(MoveDown{})),
        bind("ctrl-left", AnyAction(WordLeft{})),
        bind("ctrl-right", AnyAction(WordRight{})),
        bind("home", AnyAction(LineStart{})),
        bind("end", AnyAction(LineEnd{})),
        bind("ctrl-home", AnyAction(DocumentStart{})),
        bind("ctrl-end", AnyAction(DocumentEnd{})),
        bind("shift-left", AnyAction(SelectLeft{})),
        bind("shift-right", AnyAction(SelectRight{})),
        bind("shift-up", AnyAction(SelectUp{})),
        bind("shift-down", AnyAction(SelectDown{})),
        bind("ctrl-shift-left", AnyAction(SelectWordLeft{})),
        bind("ctrl-shift-right", AnyAction(SelectWordRight{})),
        bind("shift-home", AnyAction(SelectLineStart{})),
        bind("shift-end", AnyAction(SelectLineEnd{})),
        bind("secondary-a", AnyAction(SelectAll{})),
        bind("backspace", AnyAction(Backspace{})),
        bind("shift-backspace", AnyAction(Backspace{})),
        bind("delete", AnyAction(Delete{})),
        bind("ctrl-backspace", AnyAction(DeleteWordLeft{})),
        bind("ctrl-delete", AnyAction(DeleteWordRight{})),
        bind("enter", AnyAction(Enter{})),
        bind("shift-enter", AnyAction(Newline{})),
        bind("tab", AnyAction(Indent{})),
        bind("shift-tab", AnyAction(Outdent{})),
        bind("escape", AnyAction(Escape{})),
        bind("secondary-c", AnyAction(Copy{})),
        bind("secondary-x", AnyAction(Cut{})),
        bind("secondary-v", AnyAction(Paste{})),
        bind("shift-insert", AnyAction(Paste{})),
        bind("secondary-z", AnyAction(Undo{})),
        bind("secondary-shift-z", AnyAction(Redo{})),
        bind("secondary-y", AnyAction(Redo{})),
        *KeyBinding::make("enter", AnyAction(menu::Confirm{}), "Dialog"),
        *KeyBinding::make("escape", AnyAction(menu::Cancel{}), "Dialog"),
    };
}

// The model is given its mode, newline policy, placeholder and mask here once. Writing to
// `options` later does not change the model, though the Enter and Newline handlers read `options`
// at each key press.
TextInputRender::TextInputRender(const TextInputOptions& o) : options(o), model(o.mode, o.newlines) {
    model.set_placeholder(o.placeholder);
    model.set_masked(o.masked);
}

// Events are collected while `fn` runs and delivered afterwards, in order. Each one comes with the
// text as it is at delivery, so if a handler edits the model, later events of the same batch carry
// the newer text. `fn` must not call edit itself: the inner call would remove the sink and the
// rest of the outer events would be lost.
void TextInputRender::edit(Window& window, runtime::App& app, const std::function<void(TextInputModel&)>& fn) {
    std::vector<TextInputEvent> events;
    model.set_event_sink([&](TextInputEvent e) { events.push_back(e); });
    fn(model);
    // The sink refers to the local `events`, so it has to go before this returns, and before the
    // handlers, which may call edit and set their own.
    model.set_event_sink({});
    // Handlers run once the model is consistent, and may edit it again.
    if (handler)
        for (TextInputEvent e : events) handler(e, model.text(), window, app);
    // Done even when `fn` changed nothing, so a plain cursor move also shows a solid caret and is
    // drawn.
    window.restart_caret_blink();
    window.request_frame();
}

// Finds or makes the shaping for a width, moves it to the front of m_layouts and updates it. The
// result is the kept object, not a copy, so a later call for the same width changes what earlier
// callers hold.
std::shared_ptr<const ParagraphLayout> TextInputRender::layout_at(const ResolvedTextStyle& style,
                                                                  std::optional<float> width, float rem_size) {
    // Text that does not wrap has the same lines at every width, so it shares the one entry
    // without a key.
    const bool wraps = style.white_space == WhiteSpace::Normal && width.has_value();
    std::optional<float> key;
    // Rounded to hundredths so that float noise between frames does not miss the entry: 240.004
    // and 240.0 both give 240.
    if (wraps) key = std::round(*width * 100.0f) / 100.0f;
    auto it = std::find_if(m_layouts.begin(), m_layouts.end(), [&](const WidthLayout& l) { return l.width == key; });
    if (it == m_layouts.end()) {
        // A composer in a few rows of content-sized boxes is tried at five
        // widths a frame (unbounded, its least, two the rows try, its own);
        // fewer kept would lay it out again at each of them every frame.
        if (m_layouts.size() >= 6) m_layouts.pop_back();
        m_layouts.insert(m_layouts.begin(), WidthLayout{key, std::make_shared<ParagraphLayout>()});
    } else if (it != m_layouts.begin()) {
        // Brings the found entry to the front and shifts those before it back by one: [a, b, c]
        // with c found becomes [c, a, b]. The back is therefore the least recently used, the one
        // dropped above.
        std::rotate(m_layouts.begin(), it, it + 1);
    }
    const std::shared_ptr<ParagraphLayout>& layout = m_layouts.front().layout;
    // Needed on a found entry too, since the text, style or rem size may have moved on since it
    // was shaped. shown_text() also refreshes m_shown_runs.
    layout->update(shown_text(), m_shown_runs, style, width, rem_size);
    return layout;
}

std::shared_ptr<const SharedText> TextInputRender::value_text() {
    if (!model.displays_value()) return nullptr;
    return shown_text();
}

// Returns a reference to the member, which the next display change replaces, so a caller that
// keeps the text must copy the pointer.
const std::shared_ptr<const SharedText>& TextInputRender::shown_text() {
    // The pointer is tested as well because m_shown_revision starts at 0, which alone would not
    // tell "nothing made yet" from a revision of 0.
    if (m_shown && m_shown_revision == model.display_revision()) return m_shown;
    m_shown_runs.clear();
    if (model.displays_value()) {
        // The model says what changed, so the two versions are not compared.
        const std::optional<ValueChange> change = m_shown_value ? model.change_since(*m_shown_value) : std::nullopt;
        m_shown = SharedText::make(model.text(), m_shown.get(), change ? &*change : nullptr);
        m_shown_value = model.text_revision();
    } else {
        // The shown text stops being the value here, so the next value must not be described as a
        // change from it. Without the reset, change_since would be applied to a pre-edit,
        // placeholder or mask.
        m_shown_value.reset();
        const DisplayText display = model.display();
        if (display.preedit_end > display.preedit_start) {
            TextStyle underline;
            underline.underline = true;
            // The pre-edit's ends are byte offsets, while runs count UTF-16 units. After one "é"
            // (2 bytes, 1 unit), a pre-edit "ab" spans bytes 2 to 4 and gives start 1 and length
            // 2.
            const int start = int(utf16_position(display.text, display.preedit_start));
            const int end = int(utf16_position(display.text, display.preedit_end));
            m_shown_runs.push_back(ShapedRun{start, end - start, underline, std::nullopt});
        }
        m_shown = SharedText::make(display.text, m_shown.get());
    }
    m_shown_revision = model.display_revision();
    return m_shown;
}

TextInput::TextInput(TextInputOptions options) : m_state(std::make_shared<TextInputRender>(options)) {
    // A single-line input passes whatever it says; a multi-line one passes with either Kept or
    // NotKept.
    const bool multi_line_input_says_where_its_text_is_kept =
        options.mode != InputMode::MultiLine || options.keeping.kind != TypedKeeping::Kind::Unsaid;
    QM_ASSERT(multi_line_input_says_where_its_text_is_kept);
}

// Builds a new node on each call around the same state, so cursor, scroll and shapings carry over
// from frame to frame.
Element text_input(const TextInput& input) {
    auto node = std::make_shared<ElementNode>();
    node->kind = ElementKind::TextInput;
    node->input = input.state();
    node->role = AccessRole::TextInput;
    node->label = input.state()->options.placeholder;
    Element e(std::move(node));
    e.track_focus(input.focus_handle()).key_context("TextInput").cursor(Qt::IBeamCursor);
    // Handlers hold the state weakly, so one that outlives the input does nothing instead of
    // keeping it alive.
    std::weak_ptr<TextInputRender> weak = input.state();
    // Wraps a function on the model as an action handler that runs inside edit. The locked pointer
    // keeps the state alive until the event handlers have returned.
    auto act = [weak](auto&& fn) {
        return [weak, fn](const auto&, Window& w, runtime::App& app) {
            if (auto s = weak.lock()) s->edit(w, app, [&](TextInputModel& m) { fn(*s, m, w); });
        };
    };
    auto move = [act](Movement m, Extend x) {
        return act([m, x](TextInputRender& s, TextInputModel& model, Window&) {
            // The shaping is of use only when it holds typed text: over a placeholder its lines
            // say nothing about the cursor. The model then moves without lines.
            if (s.shaped && !model.shows_placeholder()) {
                // Shapes the text near the cursor first, so that the lines the move is about to
                // read are there.
                s.shaped->shape_around(s.shaped->utf16_of(model.cursor()));
                ShapedLines lines(*s.shaped);
                model.move(m, x, &lines);
            } else {
                model.move(m, x, nullptr);
            }
        });
    };
    // Each action in this chain that does something runs through edit, so even Copy restarts the
    // caret blink and asks for a frame. The Select actions are the same movements with
    // Extend::Yes, which keeps the anchor.
    e.on_action<MoveLeft>(move(Movement::CharacterLeft, Extend::No))
        .on_action<MoveRight>(move(Movement::CharacterRight, Extend::No))
        .on_action<MoveUp>(move(Movement::Up, Extend::No))
        .on_action<MoveDown>(move(Movement::Down, Extend::No))
        .on_action<WordLeft>(move(Movement::WordLeft, Extend::No))
        .on_action<WordRight>(move(Movement::WordRight, Extend::No))
        .on_action<LineStart>(move(Movement::LineStart, Extend::No))
        .on_action<LineEnd>(move(Movement::LineEnd, Extend::No))
        .on_action<DocumentStart>(move(Movement::DocumentStart, Extend::No))
        .on_action<DocumentEnd>(move(Movement::DocumentEnd, Extend::No))
        .on_action<SelectLeft>(move(Movement::CharacterLeft, Extend::Yes))
        .on_action<SelectRight>(move(Movement::CharacterRight, Extend::Yes))
        .on_action<SelectUp>(move(Movement::Up, Extend::Yes))
        .on_action<SelectDown>(move(Movement::Down, Extend::Yes))
        .on_action<SelectWordLeft>(move(Movement::WordLeft, Extend::Yes))
        .on_action<SelectWordRight>(move(Movement::WordRight, Extend::Yes))
        .on_action<SelectLineStart>(move(Movement::LineStart, Extend::Yes))
        .on_action<SelectLineEnd>(move(Movement::LineEnd, Extend::Yes))
        .on_action<SelectAll>(act([](TextInputRender&, TextInputModel& m, Window&) { m.select_all(); }))
        .on_action<Backspace>(
            act([](TextInputRender&, TextInputModel& m, Window&) { m.delete_backward(DeleteUnit::Character); }))
        .on_action<Delete>(
            act([](TextInputRender&, TextInputModel& m, Window&) { m.delete_forward(DeleteUnit::Character); }))
        .on_action<DeleteWordLeft>(
            act([](TextInputRender&, TextInputModel& m, Window&) { m.delete_backward(DeleteUnit::Word); }))
        .on_action<DeleteWordRight>(
            act([](TextInputRender&, TextInputModel& m, Window&) { m.delete_forward(DeleteUnit::Word); }))
        .on_action<Enter>([weak](const Enter&, Window& w, runtime::App& app) {
            auto s = weak.lock();
            if (!s) return;
            // Both conditions matter: a single-line input submits even when `enter` says NewLine.
            // A multi-line one either inserts a line here and returns, or submits below and keeps
            // the key to itself.
            if (s->options.mode == InputMode::MultiLine && s->options.enter == EnterKey::NewLine) {
                s->edit(w, app, [](TextInputModel& m) { (void)m.insert_text("\n"); });
                return;
            }
            s->edit(w, app, [](TextInputModel& m) { m.submit(); });
            // A single line submits and lets Enter go on, so that the form
            // or dialog around it confirms too.
            if (s->options.mode == InputMode::SingleLine) w.propagate();
        })
        .on_action<Newline>(act([](TextInputRender& s, TextInputModel& m, Window&) {
            // In a single-line input this edits nothing and, unlike Enter, does not call
            // propagate.
            if (s.options.mode == InputMode::MultiLine) m.insert_text("\n");
        }))
        .on_action<Copy>(act([](TextInputRender&, TextInputModel& m, Window& w) { m.copy(w.clipboard()); }))
        .on_action<Cut>(act([](TextInputRender&, TextInputModel& m, Window& w) { m.cut(w.clipboard()); }))
        .on_action<Paste>(act([](TextInputRender&, TextInputModel& m, Window& w) { (void)m.paste(w.clipboard()); }))
        .on_action<Undo>(act([](TextInputRender&, TextInputModel& m, Window&) { m.undo(); }))
        .on_action<Redo>(act([](TextInputRender&, TextInputModel& m, Window&) { m.redo(); }));
    // Tab, Shift+Tab and Escape mean nothing to the input itself: they go on
    // to whatever holds it.
    e.on_action<Indent>([](const Indent&, Window& w, runtime::App&) { w.propagate(); })
        .on_action<Outdent>([](const Outdent&, Window& w, runtime::App&) { w.propagate(); })
        .on_action<Escape>([](const Escape&, Window& w, runtime::App&) { w.propagate(); });
    e.on_mouse_down([weak](const MouseDownEvent& event, Window& w, runtime::App& app) {
        auto s = weak.lock();
        // Before the first shaping is set there is nothing to turn a point into an offset, so the
        // click is ignored.
        if (!s || !s->shaped) return;
        const FrameNode* node = w.node_of_input(*s);
        if (!node) return;
        // From window to text coordinates: a click at (130, 60) with the content at (100, 50) and
        // scroll_y 40 is at (30, 50) in the text.
        const QPointF local = event.position - node->content.topLeft() + QPointF(s->scroll_x, s->scroll_y);
        // Over a placeholder the point falls in text that the model does not hold, so the cursor
        // goes to 0.
        const std::size_t offset = s->model.shows_placeholder() ? 0 : s->shaped->byte_of(s->shaped->offset_at(local));
        s->edit(w, app, [&](TextInputModel& m) {
            // A double click selects everything and is tested first, so it wins over Shift.
            if (event.click_count >= 2) {
                m.select_all();
            } else if (event.modifiers & Qt::ShiftModifier) {
                // Shift keeps the anchor and moves the other end: with the anchor at 3, a click at
                // 1 gives {3, 1}, so the selection may run backwards.
                m.set_selection({m.selection().anchor, offset});
            } else {
                m.set_selection({offset, offset});
            }
        });
    });
    return e;
}

}  // namespace gui
