/*
 * Builds the tour's elements from the entity's index, cards and kind of opening, and turns clicks
 * and keys into its moves. A move changes the index and notifies, after which render builds the
 * content anew, so the elements keep no state of their own. Only the main button can finish the
 * tour; the keys just page.
 */
#include "gui/window.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "workspace/tour/tour.h"

// The tour's dialog content: the header, the card in front with its picture,
// and the footer with the dots, the counter and the two buttons.

namespace workspace::tour {

namespace {

// Aligned to the start so that the dot stays beside the first line when the text wraps. Its margin
// and half its height put its centre 0.4375 + 0.15625, about 0.59 rem, below the top of the row.
gui::Element bullet_row(std::string_view text, QColor dot) {
    return gui::div()
        .flex_row()
        .items_start()
        .gap(gui::rem(0.5))
        .child(
            gui::div().w(gui::rem(0.3125)).h(gui::rem(0.3125)).rounded_full().flex_none().mt(gui::rem(0.4375)).bg(dot))
        .child(gui::div().text_size(gui::rem(0.875)).child(std::string(text)));
}

}  // namespace

gui::Element Tour::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // The handlers below hold the tour weakly, so elements that outlive it neither keep it alive
    // nor call into it.
    auto weak = cx.weak_entity();
    const QColor muted = kit::color(app, "muted.foreground");
    const QColor primary = kit::color(app, "primary.background");
    const TourCard& card = current();

    // The minimum height keeps the footer in place while paging between cards with little text; a
    // longer card still grows.
    auto text = gui::div().id("tour-text").flex_col().min_h(gui::rem(9.25)).gap(gui::rem(0.5));
    text.child(gui::div()
                   .id("tour-kicker")
                   .text_size(gui::rem(0.75))
                   .font_medium()
                   .text_color(primary)
                   .child(std::string(card.kicker)));
    text.child(gui::div().id("tour-title").text_size(gui::rem(1.25)).font_semibold().child(std::string(card.title)));
    auto bullets = gui::div().id("tour-bullets").flex_col().pt(gui::rem(0.25)).gap(gui::rem(0.375));
    for (std::string_view bullet : card.bullets) bullets.child(bullet_row(bullet, primary));
    text.child(std::move(bullets));

    // One dot is wide and the rest are small, so the row keeps its width on every card: with eight
    // cards 1.125 + 7 × 0.375 of dots and 7 × 0.375 of gaps, 6.375 rem.
    auto dots = gui::div().id("tour-dots").flex_row().items_center().gap(gui::rem(0.375));
    QColor faint = muted;
    // Scales the theme's own alpha instead of replacing it: a muted colour at 0.8 gives dots at
    // 0.28.
    faint.setAlphaF(muted.alphaF() * 0.35f);
    for (std::size_t i = 0; i < m_cards.size(); ++i)
        dots.child(gui::div()
                       .id("tour-dot-" + std::to_string(i))
                       .h(gui::rem(0.375))
                       .w(gui::rem(i == m_index ? 1.125f : 0.375f))
                       .rounded_full()
                       .bg(i == m_index ? primary : faint));

    auto footer = gui::div().id("tour-footer").flex_row().items_center().gap(gui::rem(0.5));
    footer.child(std::move(dots));
    footer.child(gui::div()
                     .id("tour-counter")
                     .pl(gui::rem(0.25))
                     .text_size(gui::rem(0.75))
                     .text_color(muted)
                     .child(std::to_string(m_index + 1) + " of " + std::to_string(m_cards.size())));
    // Takes up the free width and so pushes the buttons to the right edge.
    footer.child(gui::div().flex_1());
    // The first card has no Back button at all, not a disabled one.
    if (m_index > 0)
        footer.child(kit::button(window, "tour-back")
                         .label("Back")
                         .ghost()
                         .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                             (void)weak.update(a, [](Tour& t, Cx& tcx) { t.back(tcx); });
                         }));
    // Both forms of the button share one click handler, and next_or_done looks at the index again
    // when clicked. The id changes with the label, so "tour-next" no longer exists on the last
    // card.
    const bool last = m_index + 1 >= m_cards.size();
    footer.child(kit::button(window, last ? "tour-done" : "tour-next")
                     .label(last ? "Done" : "Next")
                     .primary()
                     .on_click([weak](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                         (void)weak.update(a, [&](Tour& t, Cx& tcx) { t.next_or_done(w, tcx); });
                     }));

    // m_focus is the handle that open focuses once the dialog is up; tracking it here is what
    // brings key presses to on_key_down.
    return gui::div()
        .id("tour")
        .flex_col()
        .key_context("Tour")
        .track_focus(m_focus)
        .on_key_down([weak](gui::KeyDownEvent& event, gui::Window& w, runtime::App& a) {
            (void)weak.update(a, [&](Tour& t, Cx& tcx) { t.on_key_down(event, w, tcx); });
        })
        .gap(gui::rem(1))
        .child(gui::div()
                   .id("tour-header")
                   .text_size(gui::rem(0.75))
                   .text_color(muted)
                   .child(m_opened_as == TourOpening::WhatsNew ? std::string("What's new")
                                                               : std::string("Welcome to Quillmarch")))
        .child(gui::div().id("tour-illustration").w_full().h(gui::rem(18.75)).child(illustration(card, window, app)))
        .child(std::move(text))
        .child(std::move(footer));
}

// Enter and space call next and not next_or_done, so a held key stops at the last card and cannot
// record or close. Other keys return before the stop below, which lets the dialog handle escape.
void Tour::on_key_down(gui::KeyDownEvent& event, gui::Window&, Cx& cx) {
    const std::string& key = event.keystroke().key;
    if (key == "left")
        back(cx);
    else if (key == "right" || key == "enter" || key == "space")
        next(cx);
    else
        return;
    // Also reached when the move did nothing at either end. It keeps outer handlers from acting on
    // the same press, such as the dialog's confirm hook moving a second card on enter.
    event.stop_propagation();
}

}  // namespace workspace::tour
