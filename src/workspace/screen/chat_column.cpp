#include "workspace/screen/chat_column.h"

#include "gui/view.h"
#include "kit/button.h"
#include "kit/text_field.h"
#include "kit/theme.h"

namespace workspace {

namespace {

struct EntryText {
    std::string who;
    std::string text;
};

std::optional<EntryText> entry_text(const agent::ThreadEntry& entry) {
    return std::visit(
        [](const auto& e) -> std::optional<EntryText> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, agent::UserMessage>) return EntryText{"You", e.text};
            if constexpr (std::is_same_v<T, agent::AgentMessageEntry>) return EntryText{"Agent", e.text};
            if constexpr (std::is_same_v<T, agent::ThoughtEntry>) return EntryText{"Thinking", e.text};
            if constexpr (std::is_same_v<T, agent::ToolCallEntry>) return EntryText{"Tool", e.tool.title};
            if constexpr (std::is_same_v<T, agent::NoticeEntry>) return EntryText{"Notice", e.text};
            if constexpr (std::is_same_v<T, agent::ErrorEntry>) return EntryText{"Error", e.text};
            if constexpr (std::is_same_v<T, agent::RestoredEntry>) return EntryText{"Restored", e.text};
            if constexpr (std::is_same_v<T, agent::PermissionEntry>) {
                if (!e.request) return std::nullopt;
                std::string text = e.request->title();
                if (auto answer = e.request->answer_label()) text += " (" + *answer + ")";
                return EntryText{"Question", std::move(text)};
            }
            return std::nullopt;
        },
        entry);
}

// The drawing of one chat panel, kept per window; it redraws on the
// panel's and its chat's changes, which the screen does not follow.
class ChatColumnView {
public:
    explicit ChatColumnView(runtime::WeakEntity<agent::ChatPanel> panel) : m_panel(std::move(panel)) {}
    gui::Element render(gui::Window& window, runtime::Context<ChatColumnView>& cx);

private:
    runtime::WeakEntity<agent::ChatPanel> m_panel;
    gui::TextInput m_input{gui::TextInputOptions{.mode = gui::InputMode::MultiLine,
                                                 .placeholder = "Ask the agent",
                                                 .rows = {1, 6},
                                                 .enter = gui::EnterKey::Submits}};
    runtime::Subscription m_panel_watch;
    runtime::Subscription m_thread_watch;
    runtime::EntityId m_watched_thread{};
    bool m_panel_watched = false;
};

}  // namespace

gui::Element ChatColumnView::render(gui::Window& window, runtime::Context<ChatColumnView>& cx) {
    runtime::App& app = cx;
    runtime::Entity<agent::ChatPanel> panel = m_panel.upgrade();
    const QColor muted = kit::color(app, "muted.foreground");
    const QColor border = kit::color(app, "border");
    gui::Element entries = gui::div()
                               .id("chat-entries")
                               .flex_col()
                               .flex_1()
                               .min_h(gui::px(0))
                               .overflow_y_scroll()
                               .gap(gui::rem(0.5))
                               .p(gui::rem(0.75));
    if (!panel) return gui::div().id("chat-column-panel").size_full();
    const agent::ChatPanel& p = panel.read(app);
    // Redrawn when the panel or the chat it shows changes.
    if (!m_panel_watched) {
        m_panel_watched = true;
        m_panel_watch = cx.observe(panel, [](ChatColumnView&, runtime::Context<ChatColumnView>& c) { c.notify(); });
    }
    if (m_watched_thread != p.thread().entity_id()) {
        m_watched_thread = p.thread().entity_id();
        m_thread_watch =
            cx.observe(p.thread(), [](ChatColumnView&, runtime::Context<ChatColumnView>& c) { c.notify(); });
    }
    const agent::ChatThread& thread = p.chat(app);
    std::size_t index = 0;
    for (const agent::ThreadEntry& entry : thread.entries()) {
        std::optional<EntryText> text = entry_text(entry);
        if (!text) continue;
        entries.child(gui::div()
                          .id("chat-entry-" + std::to_string(index++))
                          .flex_col()
                          .gap(gui::rem(0.125))
                          .child(gui::div().text_xs().text_color(muted).child(text->who))
                          .child(gui::div().text_sm().whitespace_normal().child(text->text)));
    }

    std::size_t question = 0;
    for (const runtime::Entity<agent::PermissionRequest>& request : thread.pending_questions(app)) {
        gui::Element row = gui::div().flex_row().flex_wrap().gap(gui::rem(0.375));
        for (const agent::PermissionChoice& choice : request.read(app).options) {
            row.child(kit::button(window, "permission-" + std::to_string(question) + "-" + choice.id)
                          .label(choice.name)
                          .small()
                          .variant(choice.allows ? kit::ButtonVariant::Primary : kit::ButtonVariant::Outline)
                          .on_click([request, id = choice.id](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                              request.update(app,
                                             [&](agent::PermissionRequest& r,
                                                 runtime::Context<agent::PermissionRequest>& cx) { r.choose(cx, id); });
                          }));
        }
        entries.child(std::move(row));
        ++question;
    }
    if (p.notice()) entries.child(gui::div().id("chat-notice").text_xs().text_color(muted).child(*p.notice()));

    const gui::TextInput& input = m_input;
    if (input.text() != p.composer().text) input.model().set_text(p.composer().text);
    input.on_event([weak = panel.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&,
                                              runtime::App& app) {
        if (event == gui::TextInputEvent::Changed) {
            (void)weak.update(
                app, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& cx) { panel.set_composer_text(text, cx); });
        } else if (event == gui::TextInputEvent::Submitted) {
            (void)weak.update(app, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& cx) {
                panel.set_composer_text(text, cx);
                panel.submit(cx);
            });
        }
    });

    return gui::div()
        .id("chat-column-panel")
        .flex_col()
        .size_full()
        .child(std::move(entries))
        .child(gui::div()
                   .flex_none()
                   .p(gui::rem(0.5))
                   .border_t(1.0f)
                   .border_color(border)
                   .child(kit::text_area(window, "chat-composer", input)));
}

gui::Element render_chat_panel(const runtime::Entity<agent::ChatPanel>& panel, gui::Window& window, runtime::App&) {
    if (!panel) return gui::div().id("chat-column-panel").size_full();
    auto view = window.use_state<ChatColumnView>(
        "chat-column-view-" + std::to_string(static_cast<std::uint64_t>(panel.entity_id())),
        [&] { return ChatColumnView(panel.downgrade()); });
    return gui::view(view);
}

}  // namespace workspace
