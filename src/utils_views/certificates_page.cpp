/*
 * Shows X.509 certificates from pasted PEM text or an opened file as a stack of cards, one per
 * certificate. The page has one current source: the text input, or the held file bytes when a file
 * is set, and setting either gives up the other. Each render parses that source afresh, so
 * handlers just change the state and call notify. The judgement of dates, roles and chain order
 * sits in plain functions that take the time and position as arguments, apart from the drawing.
 */
#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/services.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "platform/read_file.h"
#include "utils/cert_qr.h"
#include "utils/unix_time.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"

namespace utils {

// Reads a whole file within a byte limit. The size is checked twice, once from the file's reported
// size and once by read_all, and both refusals give the same message; other failures keep their
// cause.
base::Result<PageFile> read_page_file(const std::filesystem::path& path, std::optional<std::uintmax_t> limit,
                                      std::string_view too_large) {
    // A page without a limit of its own still reads no more than this.
    constexpr std::uintmax_t most_bytes = 256 * 1024 * 1024;
    // The smaller of the two limits wins, so a caller can tighten the 256 MiB cap (268435456
    // bytes) but not raise it. Capping before the cast also keeps the value within a 32-bit
    // size_t.
    const auto bound = static_cast<std::size_t>(std::min(limit.value_or(most_bytes), most_bytes));
    // Built before the file is opened because both size checks return it. An empty too_large asks
    // for the general wording with the path and the bound.
    const std::string refused = too_large.empty()
                                    ? fmt::format("{} is larger than the {} bytes read here.", path.string(), bound)
                                    : std::string(too_large);
    auto file = platform::NamedFile::open(path);
    if (!file)
        return base::fail(base::Error(fmt::format("{} could not be read.", path.string())).with_cause(file.error()));
    // A file of exactly bound bytes is still accepted.
    if (file->size() > bound) return base::fail(refused);
    // A file that grows past the limit while it is read is refused all the same.
    auto bytes = file->read_all(bound);
    // Refused is told apart from other read errors here, so it must be tested before the general
    // failure below.
    if (!bytes && bytes.error().is(platform::PlatformErrorKind::Refused)) return base::fail(refused);
    if (!bytes)
        return base::fail(base::Error(fmt::format("{} could not be read.", path.string())).with_cause(bytes.error()));
    // A file name need not be valid UTF-8, so it is converted lossily for display, while the bytes
    // are passed on unchanged.
    return PageFile{base::lossy_utf8(path.filename().string()), std::move(*bytes)};
}

Certificates::Certificates(UtilityContext context_, runtime::WeakEntity<Certificates> self_)
    : context(std::move(context_)),
      input(
          new_input("Paste a certificate or a chain (-----BEGIN CERTIFICATE-----), or open a .pem, .crt or .cer file")),
      self(std::move(self_)) {
    // The handler captures a weak handle, so the input that the page owns does not keep the page
    // itself alive.
    input.on_event([self = self](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
        if (event != gui::TextInputEvent::Changed) return;
        self.update_if_live(app, [](Certificates& page, runtime::Context<Certificates>& cx) {
            // What the user types replaces an opened file and its message.
            page.file.reset();
            page.message.reset();
            cx.notify();
        });
    });
}

// Makes text the current source. The file has to go too, since render prefers it to the input.
void Certificates::set_text(const std::string& text, runtime::Context<Certificates>& cx) {
    input.model().set_text(text);
    file.reset();
    cx.notify();
}

// Receives the outcome of open_file. A failure leaves the input and any held file alone and shows
// its message in place of the results.
void Certificates::on_file_loaded(base::Result<File> loaded, runtime::Context<Certificates>& cx) {
    if (!loaded) {
        message = loaded.error().message();
        cx.notify();
        return;
    }
    // PEM is text, so it goes into the input where it can be read and edited. Whatever lacks the
    // marker or is not valid UTF-8 is kept as raw bytes instead.
    if (base::is_valid_utf8(loaded->bytes) && loaded->bytes.find("-----BEGIN") != std::string::npos) {
        set_text(loaded->bytes, cx);
        return;
    }
    // The input is emptied first because set_text also resets file; in the opposite order the file
    // just loaded would be dropped.
    set_text("", cx);
    file = std::move(*loaded);
    cx.notify();
}

void Certificates::paste(gui::Window& window, runtime::Context<Certificates>& cx) {
    const std::optional<std::string> text = window.clipboard().read_text();
    // A clipboard without text leaves the page as it was.
    if (!text) return;
    set_text(*text, cx);
}

void Certificates::clear(gui::Window& window, runtime::Context<Certificates>& cx) {
    set_text("", cx);
    message.reset();
    window.focus(input.focus_handle());
}

void Certificates::open_file(runtime::Context<Certificates>& cx) {
    open_page_file(cx, largest_file, "That file is too large to be a certificate.", &Certificates::on_file_loaded,
                   &Certificates::loading, QStringLiteral("Read"));
}

// Works out the status, role and elapsed share for one certificate. The time is a parameter, so
// the result depends on the arguments alone. All times are in seconds.
CertificateLook certificate_look(const CertInfo& cert, std::size_t index, std::size_t count, std::int64_t now) {
    CertificateLook look;
    // Integer division in C++ rounds towards zero; this rounds down. One second past the end gives
    // -1 / 86400 = 0 by plain division but -1 here.
    const auto floor_div = [](std::int64_t a, std::int64_t b) {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    };
    // Whole days only: 2592000 seconds left is 30 days and reads as valid, while 2591999 is 29
    // days and already gives the warning.
    const std::int64_t days_left = floor_div(cert.not_after - now, 86400);
    // Both ends of the period count as valid, since the comparisons are strict. The start is
    // tested first, so a certificate whose period has not begun is never called expired.
    if (now < cert.not_before) {
        look.status = fmt::format("Not valid until {}", relative_time(cert.not_before, now));
        look.tone = Tone::Warning;
    } else if (cert.not_after < now) {
        look.status = fmt::format("Expired {}", relative_time(cert.not_after, now));
        look.tone = Tone::Danger;
    } else if (days_left > 29) {
        look.status = fmt::format("Valid \u00b7 {} days left", days_left);
    } else {
        look.status = fmt::format("Expires in {} days", days_left);
        look.tone = Tone::Warning;
    }
    // Self-issued is decided first, whatever the position. In a chain of three with a plain
    // certificate, a CA and a self-issued CA, the roles come out as Leaf, Intermediate and Root.
    if (cert.self_issued)
        look.role = cert.ca ? "Root" : "Self-signed";
    else if (index > 0 || cert.ca)
        look.role = "Intermediate";
    else
        look.role = count > 1 ? "Leaf" : "Certificate";
    // At least one second, so a period whose ends are equal or reversed cannot cause a division by
    // zero or a negative share.
    const double span = static_cast<double>(std::max<std::int64_t>(cert.not_after - cert.not_before, 1));
    // For a period from 0 to 100 seconds, a time of 25 gives 0.25. Times outside the period are
    // held at 0 or 1, since the value becomes the width of the bar.
    look.elapsed = std::clamp(static_cast<double>(now - cert.not_before) / span, 0.0, 1.0);
    return look;
}

// Compares the issuer text of each certificate with the subject text of the one after it, and
// reports the first pair that differs.
std::pair<std::string, Tone> chain_badge(const std::vector<CertInfo>& chain) {
    // Written as k + 1 < size because size - 1 would wrap round for an empty chain. A mismatch at
    // k = 1 is reported as certificates 2 and 3, counting from one.
    for (std::size_t k = 0; k + 1 < chain.size(); ++k)
        if (chain[k].issuer != chain[k + 1].subject)
            return {fmt::format("Certificate {} was not signed by certificate {}: out of order, or one is missing",
                                k + 1, k + 2),
                    Tone::Warning};
    return {fmt::format("A chain of {}: each signed by the next", chain.size()), Tone::Success};
}

namespace {

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

gui::Element card(const CertInfo& cert, std::size_t index, std::size_t count, gui::Window& window, runtime::App& app) {
    // Read once per card, so the status badge, the bar and the relative times below all refer to
    // the same moment.
    const std::int64_t now = now_seconds();
    const CertificateLook look = certificate_look(cert, index, count, now);
    const auto radius = gui::px(kit::active_theme(app).radius);
    gui::Element header = gui::div()
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.5f))
                              .child(tone_badge(app, look.role, Tone::Muted))
                              .child(gui::div()
                                         .grow()
                                         .min_w(gui::px(0))
                                         .font_weight(600)
                                         .truncate()
                                         .child(cert.subject_cn.value_or(cert.subject)))
                              .child(tone_badge(app, look.status, look.tone));
    // The outer element is the full-width track and the inner one the elapsed share, in the same
    // tone as the status badge.
    gui::Element bar = gui::div()
                           .id(fmt::format("cert-{}-bar", index))
                           .w_full()
                           .h(gui::rem(0.1875f))
                           .rounded_full()
                           .bg(kit::color(app, "muted.background"))
                           .child(gui::div()
                                      .h_full()
                                      .w(gui::fraction(static_cast<float>(look.elapsed)))
                                      .rounded_full()
                                      .bg(tone_color(app, look.tone)));
    gui::Element column = gui::div()
                              .id(fmt::format("cert-{}", index))
                              .flex_col()
                              .border()
                              .border_color(kit::color(app, "border"))
                              .rounded(radius)
                              .p(gui::rem(0.5f))
                              .gap(gui::rem(0.25f))
                              .child(std::move(header))
                              .child(std::move(bar));
    // Appends one labelled value to the column, so the rows appear in the order of the calls. The
    // index in the id keeps the same row of two cards apart, as in cert-0-subject and
    // cert-1-subject.
    const auto row = [&](std::string_view key, std::string label, std::string value,
                         std::optional<std::string> note = std::nullopt) {
        Value v = Value::make(fmt::format("cert-{}-{}", index, key), std::move(label), std::move(value));
        v.note = std::move(note);
        column.child(std::move(v).render(window, app));
    };
    row("subject", "Subject", cert.subject);
    row("issuer", "Issued by", cert.issuer);
    row("from", "Valid from", utc_minutes(cert.not_before), relative_time(cert.not_before, now));
    row("to", "Valid until", utc_minutes(cert.not_after), relative_time(cert.not_after, now));
    if (!cert.names.empty()) {
        std::string names;
        // The separator is chosen by whether anything has been collected yet, so the first name
        // gets none.
        for (const std::string& name : cert.names) names += (names.empty() ? "" : ", ") + name;
        row("names", "Names", std::move(names), std::to_string(cert.names.size()));
    }
    row("key", "Key", cert.key);
    row("signature", "Signature", cert.signature);
    row("ca", "Can sign others", cert.ca ? "Yes (a CA)" : "No");
    row("serial", "Serial", cert.serial);
    row("sha256", "SHA-256", cert.sha256);
    row("sha1", "SHA-1", cert.sha1);
    return column;
}

}  // namespace

gui::Element Certificates::render(gui::Window& window, runtime::Context<Certificates>& cx) {
    runtime::App& app = cx.app();
    kit::Button paste_button = icon_button(window, "utility-paste", "icons/clipboard-paste.svg", "Paste");
    paste_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        self.update_if_live(a, [&](Certificates& page, runtime::Context<Certificates>& pcx) { page.paste(w, pcx); });
    });
    kit::Button open_button = icon_button(window, "utility-open-file", "icons/folder-open.svg", "Open file\u2026");
    open_button.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](Certificates& page, runtime::Context<Certificates>& pcx) { page.open_file(pcx); });
    });
    kit::Button clear_button = icon_button(window, "utility-clear", "icons/eraser.svg", "Clear");
    // Either source is enough to enable the button, as a held file leaves the input empty.
    clear_button.disabled(!file && input.text().empty());
    clear_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        self.update_if_live(a, [&](Certificates& page, runtime::Context<Certificates>& pcx) { page.clear(w, pcx); });
    });
    gui::Element column = gui::div().id("utility-certificates").flex_col().size_full().gap(gui::rem(0.5f));
    column.child(utility_page(app, context.id, std::nullopt));
    column.child(gui::div()
                     .flex_row()
                     .items_center()
                     .gap(gui::rem(0.25f))
                     .child(gui::div().grow().child(field_label(app, "Certificate")))
                     .child(paste_button.build())
                     .child(open_button.build())
                     .child(clear_button.build()));
    // While a file is held its name takes the place of the text area, since the input is not what
    // is being shown.
    if (file)
        column.child(gui::div()
                         .id("certificate-file")
                         .flex_row()
                         .items_center()
                         .gap(gui::rem(0.5f))
                         .child(tone_badge(app, file->name, Tone::Muted))
                         .child(field_label(app, "read as DER")));
    else
        column.child(gui::div()
                         .flex_col()
                         .flex_none()
                         .h(gui::rem(5.625f))
                         .overflow_hidden()
                         .child(kit::text_area(window, "certificate-input", input)));
    gui::Element body =
        gui::div().id("cert-body").flex_col().grow().min_h(gui::px(0)).overflow_y_scroll().gap(gui::rem(0.75f));
    // The order of these cases matters: a load message hides everything else, the hint needs both
    // sources to be empty, and only then is anything parsed.
    if (message) {
        body.child(note_box(app, *message).id("certificate-error"));
    } else if (!file && base::is_blank(input.text())) {
        body.child(
            empty_hint(app, "Paste a certificate to see who it is for, who signed it, and how long it has left."));
    } else if (auto read = read_certificates(file ? file->bytes : input.text()); !read) {
        body.child(note_box(app, read.error().message()).id("certificate-error"));
        // The suggestion is made from the input text, not from the bytes of a held file.
        if (auto banner = suggestion_banner(window, app, input.text(), context)) body.child(std::move(*banner));
    } else {
        gui::Element cards = gui::div().flex_col().gap(gui::rem(0.5f));
        // A single certificate has no neighbour to compare with, so the chain badge is left out.
        if (read->size() > 1) {
            auto [text, tone] = chain_badge(*read);
            cards.child(tone_badge(app, std::move(text), tone).id("cert-chain"));
        }
        for (std::size_t i = 0; i < read->size(); ++i) cards.child(card((*read)[i], i, read->size(), window, app));
        body.child(std::move(cards));
    }
    column.child(std::move(body));
    return column;
}

}  // namespace utils
