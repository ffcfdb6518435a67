/*
 * Draws two tool pages, one that takes a JSON Web Token apart and one that turns text into a QR
 * code. Both build their elements from the input's text at each render and store little else, so a
 * change mostly needs new text and a notify. The exception is the token page's highlights, byte
 * offsets that must be renewed whenever the token's text changes. Callbacks reach a page through
 * its weak handle, `self`, and so hold no page alive. The QR page encodes anew for the preview,
 * for copying and for saving, through one shared method.
 */
#include <cmath>
#include <filesystem>

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QStandardPaths>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "gui/services.h"
#include "kit/copy_button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "platform/replace_file.h"
#include "utils/jwt.h"
#include "utils/unix_time.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"
#include "utils_views/tool_pages.h"

namespace utils {

namespace {

// Payload claims that `claim_list` shows as dates when their value reads as an integer. The search
// there is linear, so the order is free.
constexpr std::string_view time_claims[] = {"auth_time", "exp", "iat", "nbf"};

// A claim's relative time, or nothing when it lies outside the dates.
std::string relative_or_empty(std::int64_t seconds, std::int64_t now) {
    // The range test comes first, so `relative_time` is asked only about seconds it can place
    // among the dates.
    return in_time_range(seconds) ? relative_time(seconds, now) : std::string();
}

// The title takes the free width of its row, which pushes the copy button in `copyable_title` to
// the far edge.
gui::Element section_title(const runtime::App& app, std::string text) {
    return gui::div()
        .flex_1()
        .text_size(gui::rem(0.875f))
        .font_weight(600)
        .child(std::move(text))
        .text_color(kit::color(app, "foreground"));
}

gui::Element text_buttons(const runtime::App& app, kit::Button paste, kit::Button clear) {
    return gui::div()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(gui::rem(0.25f))
        .child(field_label(app, "Text").flex_1())
        .child(paste.build())
        .child(clear.build());
}

}  // namespace

// Offsets are bytes into `text`, with `end` one past the last byte. Taking aa, bb and cc for the
// three parts, "Bearer aa.bb.cc" gives {7, 9, 0}, {10, 12, 1} and {13, 15, 2}: the dots belong to
// no piece.
std::vector<Jwt::Highlight> token_highlights(std::string_view text) {
    // The loop counts on two dots and does not look for them itself: with fewer, `start` would
    // pass the end of the text and a piece would begin after it ends.
    if (!decode_jwt(text)) return {};
    std::vector<Jwt::Highlight> out;
    std::size_t start = 0;
    for (int piece = 0; piece < 3; ++piece) {
        // The signature normally has no dot after it, so its search finds nothing and the piece
        // runs to the end of the text.
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        std::size_t begin = start;
        // The last space before the first dot decides, so leading blanks and a "Bearer " are both
        // left out. The position found counts from `start`, hence the addition.
        if (piece == 0)
            if (const std::size_t space = text.substr(start, end - start).find_last_of(" \t\r\n");
                space != std::string_view::npos)
                begin = start + space + 1;
        // A line break pasted after the token is not coloured as signature. An empty signature
        // stops the loop at once, and the cast keeps bytes above 127 from turning negative where
        // char is signed.
        if (piece == 2)
            while (end > begin && base::is_unicode_space(static_cast<unsigned char>(text[end - 1]))) --end;
        out.push_back({begin, end, piece});
        start = end + 1;
    }
    return out;
}

// The token needs its own listener because its highlights are stored and go stale with the text.
// The secret is read afresh at each render, so a plain redraw is enough for it.
Jwt::Jwt(UtilityContext context_, runtime::WeakEntity<Jwt> self_)
    : context(std::move(context_)),
      token(new_input("Paste a JSON Web Token (a Bearer in front is fine)")),
      secret(new_line_input("The secret, to check an HS256/384/512 signature")),
      self(std::move(self_)) {
    token.on_event([self = self](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
        self.update_if_live(app, [&](Jwt& page, runtime::Context<Jwt>& cx) {
            // Only a change of text costs a new decoding. Other input events just redraw, through
            // the notify that follows.
            if (event == gui::TextInputEvent::Changed) page.refresh_highlights(cx);
            cx.notify();
        });
    });
    redraw_on_input(secret, self);
}

// The text a paste or clear button hands over arrives here. The highlights are renewed after the
// text is set, since they are computed from what the input then holds.
void Jwt::set_token(const std::string& text, runtime::Context<Jwt>& cx) {
    token.model().set_text(text);
    refresh_highlights(cx);
}

// Must follow every change of the token's text: `token_parts` cuts the current text at these
// offsets, and offsets left from a longer text could lie beyond its end, where `substr` throws.
void Jwt::refresh_highlights(runtime::Context<Jwt>& cx) {
    highlights = token_highlights(token.text());
    cx.notify();
}

namespace {

// The input draws one colour, so the three parts show coloured below it.
gui::Element token_parts(const std::string& text, const std::vector<Jwt::Highlight>& highlights, runtime::App& app) {
    // Indexed by `Highlight::piece`, so the order is header, payload, signature.
    const QColor colors[] = {tone_color(app, Tone::Danger), kit::color(app, "info.background"),
                             tone_color(app, Tone::Success)};
    std::vector<gui::TextRun> runs;
    // Needs at least one highlight, which `render` checks before calling. Starting at the header
    // leaves a "Bearer " out of the coloured copy.
    std::size_t at = highlights.front().begin;
    for (const Jwt::Highlight& h : highlights) {
        // Text between two pieces, which is the dot, gets a run without a colour of its own. With
        // pieces ending at 9 and beginning at 10, this cuts the one byte at 9.
        if (h.begin > at) runs.push_back({text.substr(at, h.begin - at), {}, std::nullopt});
        gui::TextStyle style;
        style.color = colors[h.piece];
        runs.push_back({text.substr(h.begin, h.end - h.begin), style, std::nullopt});
        at = h.end;
    }
    return gui::styled_text(std::move(runs))
        .id("jwt-token-parts")
        .font_family(kit::active_theme(app).mono_font_family)
        .text_size(gui::rem(0.75f))
        .whitespace_normal();
}

// The algorithm, whether the token is valid now, and when it was issued.
gui::Element token_badges(const DecodedJwt& t, std::int64_t now, runtime::App& app) {
    gui::Element badges = gui::div().id("jwt-badges").flex_row().flex_wrap().items_center().gap(gui::rem(0.375f));
    // Stays "?" when the header is no object, has no "alg", or holds something other than a string
    // there; asking for a string without that test would throw.
    std::string alg = "?";
    if (t.header.is_object())
        if (auto found = t.header.find("alg"); found != t.header.end() && found->is_string())
            alg = found->get<std::string>();
    badges.child(tone_badge(app, alg, Tone::Muted).id("jwt-alg"));
    // An empty optional here makes the checks below treat the claim as absent.
    const std::optional<std::int64_t> nbf = integer_claim(t.payload, "nbf");
    const std::optional<std::int64_t> exp = integer_claim(t.payload, "exp");
    // Exactly one validity badge is added, and the start time is tested first: a token with both a
    // future "nbf" and a past "exp" reads as not valid yet. At the very second of "nbf" the token
    // counts as begun, and at the very second of "exp" as expired, so with `now` at 1000 an "exp"
    // of 1000 is expired and 1001 is valid.
    if (nbf && now < *nbf)
        badges.child(tone_badge(app, fmt::format("Not valid until {}", relative_or_empty(*nbf, now)), Tone::Warning)
                         .id("jwt-validity"));
    else if (!exp)
        badges.child(tone_badge(app, "Never expires", Tone::Warning).id("jwt-validity"));
    else if (now < *exp)
        badges.child(tone_badge(app, fmt::format("Valid, expires {}", relative_or_empty(*exp, now)), Tone::Success)
                         .id("jwt-validity"));
    else
        badges.child(
            tone_badge(app, fmt::format("Expired {}", relative_or_empty(*exp, now)), Tone::Danger).id("jwt-validity"));
    // Independent of the validity badge; without a readable "iat" there is simply no second date.
    if (const std::optional<std::int64_t> iat = integer_claim(t.payload, "iat"))
        badges.child(
            tone_badge(app, fmt::format("Issued {}", relative_or_empty(*iat, now)), Tone::Muted).id("jwt-issued"));
    return badges;
}

// The JSON text is made during the render and owned by the button's callback. A reference to
// `value` would dangle by the time of a click, because the decoded token is a local of
// `Jwt::render`.
gui::Element copyable_title(gui::Window& window, runtime::App& app, std::string title, std::string id,
                            const base::Json& value) {
    return gui::div()
        .flex_row()
        .items_center()
        .child(section_title(app, std::move(title)))
        .child(kit::copy_button(window, std::move(id))
                   .label("Copy as JSON")
                   .xsmall()
                   .value([json = pretty_json(value)](gui::Window&, runtime::App&) { return json; }));
}

gui::Element claim_list(const DecodedJwt& t, std::int64_t now, gui::Window& window, runtime::App& app) {
    gui::Element claims = gui::div().id("jwt-claims").flex_col().gap(gui::rem(0.125f));
    // Added before the object test, so a payload of another JSON kind still has its title and can
    // be copied, just without rows.
    claims.child(copyable_title(window, app, "Claims", "jwt-copy-claims", t.payload));
    if (!t.payload.is_object()) return claims;
    for (const auto& [name, value] : t.payload.items()) {
        // The raw name stays visible in brackets after a friendly label, so the row can be matched
        // with the JSON; a claim without such a label shows its name alone.
        const std::optional<std::string_view> friendly = claim_label(name);
        std::string label = friendly ? fmt::format("{} ({})", *friendly, name) : name;
        const std::optional<std::int64_t> seconds = integer_claim(t.payload, name);
        // Both conditions count: an integer under another name stays a plain value, and a listed
        // name without an integer reading falls back to its JSON text.
        const bool timed = seconds && std::ranges::find(time_claims, std::string_view(name)) != std::end(time_claims);
        // A timed claim outside the supported dates shows its bare number instead of a weekday and
        // time, so the formatter is not given seconds it cannot express.
        Value row = Value::make(
            "jwt-claim-" + name, std::move(label),
            timed ? (in_time_range(*seconds) ? format_weekday_time(*seconds, local_zone()) : std::to_string(*seconds))
                  : json_value_text(value));
        if (timed) row.note = fmt::format("{} \u00b7 {}", *seconds, relative_or_empty(*seconds, now));
        row.label_width = 136;
        claims.child(std::move(row).render(window, app));
    }
    return claims;
}

// Header values are shown as they stand: unlike in `claim_list`, no name is translated and no
// number is read as a time.
gui::Element header_list(const DecodedJwt& t, gui::Window& window, runtime::App& app) {
    gui::Element header = gui::div().id("jwt-header").flex_col().gap(gui::rem(0.125f));
    header.child(copyable_title(window, app, "Header", "jwt-copy-header", t.header));
    if (t.header.is_object())
        for (const auto& [name, value] : t.header.items())
            header.child(Value::make("jwt-header-" + name, name, json_value_text(value)).render(window, app));
    return header;
}

// The secret, and whether the signature holds for it.
gui::Element signature_check(const Jwt& page, const DecodedJwt& t, gui::Window& window, runtime::App& app) {
    gui::Element signature = gui::div().id("jwt-signature").flex_col().gap(gui::rem(0.25f));
    signature.child(section_title(app, "Signature"));
    signature.child(
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5f))
            .px(gui::rem(0.5f))
            .child(gui::div().flex_1().min_w(gui::px(0)).child(kit::text_field(window, "jwt-secret", page.secret)))
            .child(kit::checkbox(window, "jwt-secret-base64")
                       .label("Secret is Base64")
                       .checked(page.secret_is_base64)
                       .on_change([self = page.self](bool on, gui::Window&, runtime::App& a) {
                           // The callback runs after this render is over, so it changes the live
                           // page through `self` and not through the `page` reference. The redraw
                           // then repeats the check with the new reading of the secret.
                           self.update_if_live(a, [&](Jwt& p, runtime::Context<Jwt>& pcx) {
                               p.secret_is_base64 = on;
                               pcx.notify();
                           });
                       })));
    gui::Element outcome = gui::div().id("jwt-verdict").px(gui::rem(0.5f)).flex_row();
    // An empty secret means that no check was asked for, so it brings up the hint and not a
    // mismatch.
    if (page.secret.text().empty()) {
        outcome.child(field_label(app, "Nothing is sent anywhere: the signature is checked here."));
    } else {
        // The result is not stored: each render with a secret computes it again, which keeps it in
        // step with the token, the secret and the checkbox. A verdict that is neither valid nor a
        // mismatch shows the check's own message.
        const SignatureCheck check = check_jwt_signature(t, page.secret.text(), page.secret_is_base64);
        if (check.verdict == SignatureVerdict::Valid)
            outcome.child(tone_badge(app, "The signature is valid for this secret", Tone::Success));
        else if (check.verdict == SignatureVerdict::Mismatch)
            outcome.child(tone_badge(app, "The signature does not match this secret", Tone::Danger));
        else
            outcome.child(gui::div()
                              .text_size(gui::rem(0.875f))
                              .text_color(kit::color(app, "muted.foreground"))
                              .child(check.message));
    }
    signature.child(std::move(outcome));
    return signature;
}

}  // namespace

// The token input and its buttons are placed first in every case, so the text can still be mended
// when it does not decode. Blank text and a failed decoding each return early with a body of their
// own; the code after them can rely on a decoded token.
gui::Element Jwt::render(gui::Window& window, runtime::Context<Jwt>& cx) {
    runtime::App& app = cx.app();
    const std::string& text = token.text();
    kit::Button paste = paste_text_button(window, self, &Jwt::set_token);
    kit::Button clear = clear_text_button(window, self, text.empty(), &Jwt::set_token, &Jwt::token);
    gui::Element column = gui::div().id("jwt-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_page(app, context.id, std::nullopt));
    column.child(gui::div()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .gap(gui::rem(0.25f))
                     .child(field_label(app, "Token").flex_1())
                     .child(paste.build())
                     .child(clear.build()));
    column.child(kit::text_area(window, "jwt-token", token));
    // There are no highlights when the text does not decode, and `token_parts` may not be called
    // with none.
    if (!highlights.empty()) column.child(token_parts(text, highlights, app));
    gui::Element body = gui::div().id("jwt-body").flex_col().w_full().gap(gui::rem(0.75f)).overflow_y_scroll();
    // Text of nothing but spaces gets the hint too, not a decoding error.
    if (base::is_blank(text)) {
        body.child(
            empty_hint(app, "Paste a token to see its claims, when it expires, and whether its signature holds."));
        column.child(std::move(body));
        return column;
    }
    auto decoded = decode_jwt(text);
    if (!decoded) {
        gui::Element failed = gui::div().flex_col().gap(gui::rem(0.5f));
        failed.child(note_box(app, decoded.error().with_causes()).id("jwt-error"));
        if (auto banner = suggestion_banner(window, app, text, context)) failed.child(std::move(*banner));
        body.child(std::move(failed));
        column.child(std::move(body));
        return column;
    }
    const DecodedJwt& t = *decoded;
    // One reading of the clock serves both the badges and the claims, so their relative times
    // cannot disagree within a render.
    const std::int64_t now = unix_now();
    body.child(token_badges(t, now, app));
    body.child(claim_list(t, now, window, app));
    body.child(header_list(t, window, app));
    body.child(signature_check(*this, t, window, app));
    column.child(std::move(body));
    return column;
}

// Nothing derived from the text is stored on this page, so a redraw is all that a change of the
// input has to cause.
QrView::QrView(UtilityContext context_, runtime::WeakEntity<QrView> self_)
    : context(std::move(context_)),
      input(new_input("Text or a link: the address of a dev server for a phone, a Wi-Fi login\u2026")),
      self(std::move(self_)) {
    redraw_on_input(input, self);
}

void QrView::set_text(const std::string& text, runtime::Context<QrView>& cx) {
    input.model().set_text(text);
    cx.notify();
}

// Three outcomes: no value for empty text, a failed result when the text cannot be encoded, or the
// matrix. Callers must test the optional before the result inside it.
std::optional<base::Result<QrMatrix>> QrView::current_code() const {
    if (input.text().empty()) return std::nullopt;
    // The tab's index is cast straight to the level, so the tabs in `render` must stay in the
    // order of the `QrLevel` values. The clamp keeps a larger index from becoming a value outside
    // them.
    return encode_qr(input.text(), static_cast<QrLevel>(std::min<std::size_t>(level, 3)));
}

// Encodes the text as it is at the click and gives up quietly if there is no code or no picture.
void QrView::copy_picture(gui::Window&, runtime::Context<QrView>& cx) {
    const std::optional<base::Result<QrMatrix>> code = current_code();
    if (!code || !*code) return;
    auto png = qr_png(**code, qr_copy_scale);
    if (!png) return;
    QImage picture;
    // The clipboard takes an image, not PNG bytes, so the picture from `qr_png` is read back; this
    // way copying and saving share one drawing routine and differ in scale.
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"))
        return;
    gui::services(cx.app()).clipboard->write_image(picture);
}

void QrView::save_picture(gui::Window& window, runtime::Context<QrView>& cx) {
    const std::optional<base::Result<QrMatrix>> code = current_code();
    if (!code || !*code) return;
    auto png = qr_png(**code, qr_save_scale);
    if (!png) return;
    // The bytes are moved into shared, constant storage, so they can outlive this call for as long
    // as the saving holds them.
    save_as_file(window, cx.app(), QStringLiteral("qr-code.png"), std::make_shared<const std::string>(std::move(*png)),
                 "qr-saved");
}

gui::Element QrView::render(gui::Window& window, runtime::Context<QrView>& cx) {
    runtime::App& app = cx.app();
    kit::TabBar levels = modes_bar("utility-modes");
    // The share of damage each level can recover from, lowest first; a position in this list is
    // the value kept in `level`.
    constexpr std::string_view level_labels[] = {"7%", "15%", "25%", "30%"};
    for (std::size_t i = 0; i < std::size(level_labels); ++i)
        levels.tabs.push_back(kit::Tab{.id = fmt::format("qr-level-{}", i), .label = std::string(level_labels[i])});
    levels.selected = level;
    levels.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](QrView& page, runtime::Context<QrView>& pcx) {
            page.level = std::min<std::size_t>(index, 3);
            pcx.notify();
        });
    };
    kit::Button paste = paste_text_button(window, self, &QrView::set_text);
    kit::Button clear = clear_text_button(window, self, input.text().empty(), &QrView::set_text, &QrView::input);
    gui::Element column = gui::div().id("qr-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_page(app, context.id,
                              gui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(gui::rem(0.5f))
                                  .child(field_label(app, "Can survive damage"))
                                  .child(levels.render(window, app))));
    column.child(text_buttons(app, std::move(paste), std::move(clear)));
    column.child(gui::div().h(gui::rem(4.5f)).flex_none().child(kit::text_area(window, "qr-text", input)));
    gui::Element result = gui::div().id("qr-body").flex_col().w_full().pt(gui::rem(0.5f));
    // Encoded once per render; the error, the preview and the facts below all come from this one
    // result.
    const std::optional<base::Result<QrMatrix>> code = current_code();
    if (!code) {
        result.child(empty_hint(app, "Type text or a link to make its code."));
    } else if (!*code) {
        result.child(note_box(app, code->error().message()).id("qr-error"));
    } else {
        const QrMatrix& matrix = **code;
        const float rem = window.rem_size();
        // Pixels in a sixteenth of a rem, so the sizes below follow the interface scale. The lower
        // bound keeps the division from meeting zero.
        const double k = std::max(rem * 0.0625, 0.01);
        // With a rem of 16 pixels, a dialog 500 high gives 500 - 230 = 270, thus a side of 16.875
        // rem. A height of 300 would give 70 and is raised to 140; a height of 600 would give 370
        // and is held at 320.
        const double t = std::min(std::max(dialog_size(window).height() / k - 230, 140.0), 320.0);
        const gui::Length side = gui::rem(static_cast<float>(t * 0.0625));
        // The canvas owns a copy of the matrix because it paints after this render has returned,
        // when `code` is gone.
        gui::Element preview = gui::canvas([matrix](QPainter& painter, const QRectF& bounds, const gui::Window&) {
                                   const double f = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
                                   // Four squares of margin on each side, the quiet zone scanners
                                   // need to find the code.
                                   const double n = static_cast<double>(matrix.width + 8);
                                   // A square's side is rounded down to whole device pixels, then
                                   // turned back into logical units, so that edges fall on pixels
                                   // and the squares stay equally large. For 29 squares, n is 37;
                                   // 320 units at a ratio of 1.5 are 480 pixels, 480 / 37 rounds
                                   // down to 12, and u is 8. The code then covers 296 of the 320
                                   // units, from the top left.
                                   const double u = std::max(1.0, std::floor(bounds.width() * f / n)) / f;
                                   // White goes down first, margin included, so the code keeps its
                                   // contrast in a dark theme and only the dark squares remain to
                                   // be drawn.
                                   painter.fillRect(QRectF(bounds.topLeft(), QSizeF(n * u, n * u)), Qt::white);
                                   // The modules are stored row by row, and the added 4 moves each
                                   // past the margin: row 0, column 0 lands four squares in from
                                   // the left and the top.
                                   for (std::size_t r = 0; r < matrix.width; ++r)
                                       for (std::size_t c = 0; c < matrix.width; ++c)
                                           if (matrix.modules[r * matrix.width + c])
                                               painter.fillRect(QRectF(bounds.left() + double(c + 4) * u,
                                                                       bounds.top() + double(r + 4) * u, u, u),
                                                                Qt::black);
                               })
                                   .id("qr-preview")
                                   .flex_none()
                                   .size(side);
        kit::Button copy = icon_button(window, "qr-copy", "icons/image.svg", "Copy picture");
        // The callback carries no picture: `copy_picture` encodes again from the page's state when
        // clicked, and the save button works the same way.
        copy.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            self.update_if_live(a, [&](QrView& page, runtime::Context<QrView>& pcx) { page.copy_picture(w, pcx); });
        });
        kit::Button save = save_button(window, "qr-save", "Save as PNG\u2026");
        save.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            self.update_if_live(a, [&](QrView& page, runtime::Context<QrView>& pcx) { page.save_picture(w, pcx); });
        });
        // The size in the facts line is in bytes, not characters, so an accented letter in UTF-8
        // counts as two or more.
        result.child(
            gui::div()
                .flex_row()
                .items_start()
                .gap(gui::rem(1))
                .child(std::move(preview))
                .child(gui::div()
                           .flex_col()
                           .items_start()
                           .gap(gui::rem(0.5f))
                           .child(tone_badge(app, "Scans from the screen or on paper", Tone::Success))
                           .child(field_label(
                                      app, fmt::format("Version {} \u00b7 {} \u00d7 {} squares \u00b7 {} bytes",
                                                       matrix.version, matrix.width, matrix.width, input.text().size()))
                                      .id("qr-facts"))
                           .child(copy.build())
                           .child(save.build())));
    }
    column.child(std::move(result));
    return column;
}

}  // namespace utils
