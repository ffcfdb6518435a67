/*
 * Draws a review card from the layout its entry computes, and turns clicks into events of the
 * chat. The layout supplies the texts, colour kinds, element ids and the event behind each button
 * or row; this code only maps them to elements and theme colours. Click handlers hold the chat
 * weakly and go through `pass_card_event`, which emits from the chat's own update so that its
 * subscribers receive the event.
 */
#include "agent/transcript/review_card_view.h"

#include "agent/transcript/entry_parts.h"
#include "kit/button.h"
#include "kit/looks.h"
#include "kit/theme.h"

namespace agent::entry_view {

namespace {

QColor card_colour(CardColour colour, const runtime::App& app) {
    switch (colour) {
        case CardColour::Danger:
            return kit::color(app, "danger.background");
        case CardColour::Success:
            return kit::color(app, "success.background");
        case CardColour::Info:
            return kit::color(app, "info.background");
        // Muted leaves the switch for the return at the end, which also covers a value outside the
        // enum.
        case CardColour::Muted:
            break;
        case CardColour::Attention:
            return kit::color(app, "warning.background");
        case CardColour::Link:
            return kit::color(app, "link");
    }
    return kit::color(app, "muted.foreground");
}

// One colour serves both parts: full strength for the text, faded to 0.15 for the background, so
// the label stays readable on its own tint. The pill doesn't shrink; a long title beside it gives
// way instead.
gui::Element pill(const CardPill& pill, const runtime::App& app) {
    const QColor colour = card_colour(pill.colour, app);
    return gui::div()
        .flex_none()
        .px(gui::rem(0.375))
        .rounded(gui::rem(0.375))
        .bg(faded(colour, 0.15f))
        .text_color(colour)
        .text_xs()
        .child(pill.label);
}

}  // namespace

// Takes the event by value, so a handler can pass its stored copy on every click and keep it for
// the next.
void pass_card_event(const runtime::WeakEntity<ChatThread>& thread, ReviewCardEvent event, runtime::App& app) {
    (void)thread.update(app, [&](ChatThread&, ChatThread::Cx& cx) {
        cx.emit(ChatThreadEvent{thread_event::ReviewCardPassed{std::move(event)}});
    });
}

gui::Element review_card_view(const runtime::Entity<ChatThread>& thread, std::size_t index, const ReviewEntry& entry,
                              gui::Window& window, runtime::App& app) {
    // An entry without a card, or a card without a layout, still yields an element, just an empty
    // one, so the caller needs no special case.
    if (!entry.card) return gui::div();
    const std::optional<ReviewCardLayout> layout = entry.card->layout();
    if (!layout) return gui::div();
    const QColor muted = kit::color(app, "muted.foreground");
    // The handlers below capture this weak handle, so a drawn card doesn't keep its chat alive.
    const auto weak = thread.downgrade();
    // The entry's index goes into the id, which tells apart several cards in one transcript.
    gui::Element card = gui::div()
                            .id(element_id("review-card", index))
                            .flex_col()
                            .w_full()
                            .gap(gui::rem(0.5))
                            .p(gui::rem(0.75))
                            .set(kit::card_look(app))
                            .child(gui::div()
                                       .flex_row()
                                       .items_center()
                                       .gap(gui::rem(0.5))
                                       .text_sm()
                                       .font_medium()
                                       .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(layout->title))
                                       .child(pill(layout->verdict, app)))
                            .child(gui::div().text_xs().text_color(muted).child(layout->status_line));
    if (layout->summary) card.child(gui::div().text_sm().child(*layout->summary));
    for (const CardFindingRow& row : layout->rows) {
        // Only the title may shrink: its zero minimum width lets it be cut off, while the head,
        // pills and location keep their full width.
        gui::Element line =
            gui::div()
                .id(row.element_id)
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5))
                .text_xs()
                .child(gui::div().flex_none().text_color(card_colour(row.head_colour, app)).child(row.head))
                .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(row.title));
        for (const CardPill& chip : row.chips) line.child(pill(chip, app));
        // Only a finding with a location gets the pointer cursor and a handler; the others are
        // plain text.
        if (row.location) {
            line.cursor_pointer().child(
                gui::div().flex_none().text_color(kit::color(app, "link")).child(row.location->text));
            // A left-button release over the row opens the place, wherever the press began.
            line.on_mouse_up(
                [weak, event = row.location->on_click](const gui::MouseUpEvent& up, gui::Window&, runtime::App& a) {
                    // The handler owns a copy of the event, because `layout` is gone by the time a
                    // click arrives.
                    if (up.button == gui::MouseButton::Left) pass_card_event(weak, event, a);
                });
        }
        card.child(std::move(line));
    }
    if (layout->more) card.child(gui::div().text_xs().text_color(muted).child(*layout->more));
    gui::Element buttons = gui::div().flex_row().flex_wrap().gap(gui::rem(0.5));
    // Buttons wrap onto further lines in a narrow column. Each takes its id from the layout, and
    // its handler copies the event for the same reason as the rows do.
    for (const CardButton& spec : layout->buttons) {
        kit::Button button = kit::button(window, spec.element_id).small().outline().label(spec.label);
        if (spec.tooltip) button.tooltip(*spec.tooltip);
        buttons.child(
            button.on_click([weak, event = spec.on_click](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                pass_card_event(weak, event, a);
            }));
    }
    // The button row comes last and is added even when the layout has no buttons.
    return card.child(std::move(buttons));
}

}  // namespace agent::entry_view
