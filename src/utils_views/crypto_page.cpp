/*
 * Builds three tool pages: digests of a text or file, message signatures with a key, and freshly
 * made or pasted identifiers. Text digests and signatures are worked out during render from the
 * current fields, while a file is hashed by a task that stores its outcome on the page and asks
 * for a redraw. The identifiers are different again: they are kept on the page and replaced only
 * by regenerate, so that redrawing does not change them. Tab choices are stored as indexes into
 * fixed tables, which therefore have to keep the same order as the tabs.
 */
#include <time.h>

#include <filesystem>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/text.h"
#include "base/utf8.h"
#include "gui/prompt_start.h"
#include "gui/services.h"
#include "kit/copy_button.h"
#include "kit/text_field.h"
#include "remote/drive_looks.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"

namespace utils {

namespace {

// One tab of the signature page: the name shown, the algorithm passed to hmac, and the word put
// before the "=" in the header form.
struct HmacMode {
    std::string_view label;
    HmacAlgorithm algorithm;
    std::string_view prefix;
};
// HmacPage::mode is an index into this table, and the tabs are made from it in the same order, so
// a new algorithm only needs a new entry here.
constexpr HmacMode hmac_modes[] = {
    {"SHA-256", HmacAlgorithm::Sha256, "sha256"},
    {"SHA-1", HmacAlgorithm::Sha1, "sha1"},
    {"SHA-512", HmacAlgorithm::Sha512, "sha512"},
};

}  // namespace

// Uses decimal units, where 1 KB is 1000 bytes. So 999 stays "999 bytes", 1500 gives "1.5 KB" and
// 2,340,000 gives "2.3 MB". There is no larger unit, so bigger files are still counted in MB.
std::string file_size_text(std::uint64_t size) {
    if (size < 1000) return fmt::format("{} bytes", size);
    if (size < 1'000'000) return fmt::format("{:.1f} KB", static_cast<double>(size) / 1000);
    return fmt::format("{:.1f} MB", static_cast<double>(size) / 1'000'000);
}

Hashes::Hashes(UtilityContext context_, runtime::WeakEntity<Hashes> self_)
    : context(std::move(context_)),
      text(new_input("Text to hash, or open a file")),
      compare(new_line_input("A checksum to compare: hex, Base64, sha256:…, or an SRI hash (sha384-…)")),
      self(std::move(self_)) {
    text.on_event([self = self](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
        // Only a real edit returns the page to hashing text. Without this check, any other input
        // event would throw away the file's result.
        if (event != gui::TextInputEvent::Changed) return;
        self.update_if_live(app, [](Hashes& page, runtime::Context<Hashes>& cx) { page.drop_file(cx); });
    });
    redraw_on_input(compare, self);
}

// The presence of file is what decides between file and text mode, so clearing it switches the
// page back to the text. The task handle is replaced in the same step, so the page does not hold
// on to work for a file it no longer shows.
void Hashes::drop_file(runtime::Context<Hashes>& cx) {
    file.reset();
    file_task = {};
    cx.notify();
}

// Drops the file explicitly, because new text must win over a file even if setting the model does
// not raise a Changed event. Paste and Clear both come through here.
void Hashes::set_text(const std::string& value, runtime::Context<Hashes>& cx) {
    text.model().set_text(value);
    drop_file(cx);
}

// Runs in three stages: the prompt returns later with a choice, the page is marked as pending, and
// a task then hashes the file and stores the outcome. Until a file is chosen the page keeps what
// it showed before.
void Hashes::open_file(runtime::Context<Hashes>& cx) {
    runtime::App& app = cx.app();
    gui::services(app).paths->prompt(
        {.files = true,
         .folders = false,
         .multiple = false,
         .confirm_label = "Hash",
         .start_folder = gui::prompt_start_folder({})},
        [self = self, &app](std::optional<std::vector<QString>> chosen) {
            // No value or an empty list means there is nothing to hash, so the current text or
            // file stays as it is.
            if (!chosen || chosen->empty()) return;
            const std::filesystem::path path = chosen->front().toStdString();
            // The name is made valid UTF-8 for display only. The path itself is kept unchanged for
            // opening the file, since a file name on disk need not be valid UTF-8.
            FileHash shown{Pending{}, base::lossy_utf8(path.filename().string()), std::nullopt};
            self.update_if_live(app, [&](Hashes& page, runtime::Context<Hashes>& pcx) {
                // The pending state is stored before the task starts, so the page shows the file's
                // name at once, and a result that arrives quickly cannot be overwritten by it.
                page.file = shown;
                page.file_task =
                    pcx.spawn([path, shown](runtime::WeakEntity<Hashes> weak, runtime::App& a) -> runtime::Task<void> {
                        // The path is copied into the job, which therefore does not depend on the
                        // page or on this callback's locals while it runs.
                        auto job = remote::look_at(a, path.parent_path(), [path] { return hash_file(path); });
                        base::Result<FileDigests> done = co_await std::move(job);
                        // The page may have been closed during the wait, so it is reached through
                        // the weak handle again. Starting from a copy of shown keeps the file's
                        // name, and the size is filled in only on success, when it is known.
                        weak.update_if_live(a, [&](Hashes& p, runtime::Context<Hashes>& c) {
                            FileHash result = shown;
                            if (done) {
                                result.result = done->digests;
                                result.size = done->size;
                            } else {
                                result.result = done.error().with_causes();
                            }
                            p.file = std::move(result);
                            c.notify();
                        });
                    });
                pcx.notify();
            });
        });
}

gui::Element Hashes::render(gui::Window& window, runtime::Context<Hashes>& cx) {
    runtime::App& app = cx.app();
    // digests and failure are only pointers: into own and missing, or into the result held by
    // file. Both locals are declared at this level so that they outlive the branches and are still
    // there when the rows are drawn.
    std::optional<DigestList> own;
    const DigestList* digests = nullptr;
    const std::string* failure = nullptr;
    bool pending = false;
    const base::Result<void> loaded = load_digests();
    const std::string missing = loaded ? std::string() : loaded.error().message();
    // The order of the tests matters. If the digest functions cannot be loaded, that message comes
    // before everything else, even a stored file result. Next comes text mode, which hashes the
    // whole text on each render, and then the three states of a file: digests, an error text, or
    // still pending.
    if (!loaded) {
        failure = &missing;
    } else if (!file) {
        own = digest_text(text.text());
        digests = &*own;
    } else if (const auto* list = std::get_if<DigestList>(&file->result)) {
        digests = list;
    } else if (const auto* error = std::get_if<std::string>(&file->result)) {
        failure = error;
    } else {
        pending = true;
    }
    // Trimmed first, so that a checksum pasted with a line break still compares, and a field of
    // spaces counts as empty and gives no verdict.
    const std::string_view checksum = base::trim_unicode_space(compare.text());
    // Points at an entry of the list being shown. The rows below compare addresses with it to find
    // the one to mark, so the list must not be copied in between.
    const HashDigest* matched = nullptr;
    const bool verdict = !failure && !checksum.empty();
    if (verdict && digests) matched = match_hash(checksum, *digests);

    kit::Button paste_button = icon_button(window, "utility-paste", "icons/clipboard-paste.svg", "Paste");
    paste_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        const std::optional<std::string> pasted = w.clipboard().read_text();
        // A clipboard without text leaves the page untouched, instead of clearing what is there.
        if (!pasted) return;
        self.update_if_live(a, [&](Hashes& page, runtime::Context<Hashes>& pcx) { page.set_text(*pasted, pcx); });
    });
    kit::Button open_button = icon_button(window, "utility-open-file", "icons/folder-open.svg", "Hash a file…");
    open_button.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](Hashes& page, runtime::Context<Hashes>& pcx) { page.open_file(pcx); });
    });
    kit::Button clear_button = icon_button(window, "utility-clear", "icons/eraser.svg", "Clear");
    // A file on display can also be cleared, so the button is disabled only when there is neither
    // a file nor any text.
    clear_button.disabled(!file && text.text().empty());
    clear_button.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        self.update_if_live(a, [&](Hashes& page, runtime::Context<Hashes>& pcx) {
            page.set_text("", pcx);
            w.focus(page.text.focus_handle());
        });
    });

    gui::Element column = gui::div().id("hash-page").flex_col().w_full().gap(gui::rem(0.75f));
    column.child(utility_page(app, context.id, std::nullopt));
    column.child(gui::div()
                     .flex_row()
                     .items_center()
                     .gap(gui::rem(0.25f))
                     .child(field_label(app, "Text").flex_1())
                     .child(paste_button.build())
                     .child(open_button.build())
                     .child(clear_button.build()));
    if (!file) {
        column.child(kit::text_area(window, "hash-text", text));
    } else {
        kit::Button back = icon_button(window, "hash-back-to-text", "icons/arrow-left.svg", "Hash text instead");
        // Unlike Clear, this only drops the file: the text typed earlier is still in its field and
        // is hashed again at the next render. Focus then moves to the text area that takes the
        // file's place.
        back.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
            self.update_if_live(a, [&](Hashes& page, runtime::Context<Hashes>& pcx) {
                page.drop_file(pcx);
                w.focus(page.text.focus_handle());
            });
        });
        gui::Element source = gui::div().id("hash-file").flex_row().items_center().gap(gui::rem(0.5f));
        // The size is missing until hashing has succeeded, so while it is pending or after a
        // failure the badge shows the name alone.
        source.child(
            tone_badge(app, file->size ? fmt::format("{} · {}", file->name, file_size_text(*file->size)) : file->name,
                       Tone::Muted));
        if (pending) source.child(field_label(app, "Hashing…"));
        source.child(back.build());
        column.child(std::move(source));
    }
    gui::Element compare_row = gui::div().flex_row().items_center().gap(gui::rem(0.5f));
    compare_row.child(gui::div().flex_1().child(kit::text_field(window, "hash-compare", compare)));
    if (verdict)
        compare_row.child(matched ? tone_badge(app, fmt::format("Matches {}", matched->name), Tone::Success)
                                  : tone_badge(app, "No hash matches", Tone::Danger));
    column.child(std::move(compare_row));

    gui::Element body = gui::div().id("hash-body").flex_col().w_full();
    if (failure) {
        body.child(note_box(app, *failure));
    } else if (digests) {
        for (const HashDigest& digest : *digests) {
            Value row = Value::make(fmt::format("hash-{}", digest.name), std::string(digest.name), digest.hex);
            // A match takes the place of the warning, so an MD5 row that equals the checksum reads
            // "matches" and not "not for security".
            if (matched == &digest)
                row.note = "matches";
            else if (digest.name == "MD5" || digest.name == "SHA-1")
                row.note = "not for security";
            body.child(std::move(row).render(window, app));
        }
        // The index relies on the order of DigestList: entry 3 has to be the SHA-384 digest, or
        // the "sha384-" prefix would be wrong. The integrity attribute takes the digest in Base64,
        // not in hex.
        body.child(Value::make("hash-sri", "SRI", "sha384-" + (*digests)[3].base64)
                       .with_note("integrity=")
                       .render(window, app));
    }
    column.child(std::move(body));
    return column;
}

HmacPage::HmacPage(UtilityContext context_, runtime::WeakEntity<HmacPage> self_)
    : context(std::move(context_)),
      message(new_input("The message: a webhook's body exactly as received")),
      key(new_line_input("The key (the webhook's signing secret)")),
      signature(new_line_input("A signature to check: sha256=…, hex or Base64 (optional)")),
      self(std::move(self_)) {
    // All three fields only need a redraw when they change, as render works the signature out
    // again from their current text.
    for (gui::TextInput* input : {&message, &key, &signature}) redraw_on_input(*input, self);
}

void HmacPage::set_message(const std::string& text, runtime::Context<HmacPage>& cx) {
    message.model().set_text(text);
    cx.notify();
}

gui::Element HmacPage::render(gui::Window& window, runtime::Context<HmacPage>& cx) {
    runtime::App& app = cx.app();
    kit::TabBar modes = modes_bar("utility-modes");
    for (std::size_t i = 0; i < std::size(hmac_modes); ++i)
        modes.tabs.push_back(kit::Tab{.id = fmt::format("hmac-mode-{}", i), .label = std::string(hmac_modes[i].label)});
    modes.selected = mode;
    // The index is limited to the last entry, so hmac_modes[mode] below stays within the table
    // whatever the bar reports.
    modes.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](HmacPage& page, runtime::Context<HmacPage>& pcx) {
            page.mode = std::min(index, std::size(hmac_modes) - 1);
            pcx.notify();
        });
    };
    gui::Element column = gui::div().id("hmac-page").flex_col().w_full().gap(gui::rem(0.75f));
    column.child(utility_input_page(window, app, context.id, modes));
    column.child(field_label(app, "Message"));
    column.child(kit::text_area(window, "hmac-message", message));
    column.child(field_label(app, "Key"));
    column.child(kit::text_field(window, "hmac-key", key));

    const HmacMode& chosen = hmac_modes[mode];
    // The key is deliberately not trimmed: each of its bytes, spaces included, changes the result,
    // so a key of one space counts as a key.
    const bool keyed = !key.text().empty();
    gui::Element body = gui::div().id("hmac-body").flex_col().w_full();
    // Stays empty unless there is a key and the digest functions have loaded. The check of the
    // signature further down repeats both conditions before it uses this.
    std::string mac;
    const base::Result<void> loaded = load_digests();
    // The missing key is reported first, so a user who has not started yet sees what to type and
    // not a loading problem.
    if (!keyed) {
        body.child(empty_hint(app, "Type the key to sign the message."));
    } else if (!loaded) {
        body.child(empty_hint(app, loaded.error().message()));
    } else {
        // hmac returns raw bytes, from which the hex and Base64 rows are two spellings of one
        // value. The header row joins the mode's prefix and the hex, as in "sha256=" followed by
        // 64 digits for SHA-256.
        mac = hmac(chosen.algorithm, key.text(), message.text());
        const std::string hex = lower_hex(mac);
        body.child(Value::make("hmac-hex", "Hex", hex).render(window, app));
        body.child(Value::make("hmac-base64", "Base64", base::base64_encode(mac)).render(window, app));
        body.child(Value::make("hmac-header", "As a header", fmt::format("{}={}", chosen.prefix, hex))
                       .with_note("GitHub's X-Hub-Signature-256")
                       .render(window, app));
    }
    column.child(std::move(body));
    column.child(kit::text_field(window, "hmac-signature", signature));
    // The verdict needs a signature to compare with and a mac that was really computed. Without
    // the first two conditions, the given signature would be compared with an empty string and
    // reported as wrong.
    if (keyed && loaded && !base::is_blank(signature.text()))
        column.child(signature_matches(signature.text(), mac)
                         ? tone_badge(app, "The signature matches", Tone::Success).id("hmac-verdict")
                         : tone_badge(app,
                                      "The signature does not match: check the key, and that the body is byte for "
                                      "byte what was sent",
                                      Tone::Danger)
                               .id("hmac-verdict"));
    return column;
}

namespace {

// The labels and the descriptions below are both indexed by Ids::kind, as is the kinds array that
// picks what make_id produces. All three must list the kinds in the same order.
constexpr std::string_view id_kind_labels[] = {"UUID v4", "UUID v7", "ULID"};
constexpr std::string_view id_kind_descriptions[] = {
    "Random. The usual choice when order does not matter.",
    "Starts with the time: sorts by when it was made, which keeps database indexes compact.",
    "Like UUID v7, written in 26 characters that sort as text.",
};

// In the computer's own zone, as "%a %Y-%m-%d %H:%M:%S %Z".
std::string local_time_text(std::int64_t seconds) {
    const auto t = static_cast<time_t>(seconds);
    tm parts{};
    // localtime_r returns null when it cannot convert the time, for instance when the year does
    // not fit. UTC is then tried, and parts was zeroed beforehand so strftime does not read unset
    // fields.
    if (!localtime_r(&t, &parts)) gmtime_r(&t, &parts);
    char out[96];
    // strftime returns the number of characters written, or 0 if the text does not fit. Building
    // the string from that count gives an empty string in that case, without reading the buffer's
    // undefined content.
    const std::size_t n = std::strftime(out, sizeof out, "%a %Y-%m-%d %H:%M:%S %Z", &parts);
    return std::string(out, n);
}

}  // namespace

Ids::Ids(UtilityContext context_, runtime::WeakEntity<Ids> self_)
    : context(std::move(context_)),
      input(new_line_input("Paste a UUID or ULID to see its kind and when it was made")),
      self(std::move(self_)) {
    redraw_on_input(input, self);
}

// Called whenever the kind or the count changes and by the refresh button. The new list is built
// to the side and then replaces the old one whole, so ids of two kinds are never mixed.
void Ids::regenerate(runtime::Context<Ids>& cx) {
    std::vector<std::string> made;
    for (std::size_t i = 0; i < counts[count]; ++i)
        // A random source that fails leaves the list shorter; the page says nothing of it.
        if (base::Result<std::string> id = make_id(kinds[kind])) made.push_back(std::move(*id));
    ids = std::move(made);
    cx.notify();
}

void Ids::set_input(const std::string& text, runtime::Context<Ids>& cx) {
    input.model().set_text(text);
    cx.notify();
}

// Applies the display options to a copy and leaves the stored id alone, so switching an option on
// and off shows the same ids again. With both options on, "01ab-9f" becomes "01AB9F". A ULID is
// returned as it is, which matches the options being hidden for that kind.
std::string Ids::shown(const std::string& id) const {
    if (kinds[kind] == IdKind::Ulid) return id;
    std::string out;
    for (char c : id)
        if (!no_dashes || c != '-') out += upper_case && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    // Only the letters a to z are shifted, by 32 to reach the upper case ASCII letter; digits and
    // dashes pass through.
    return out;
}

gui::Element Ids::render(gui::Window& window, runtime::Context<Ids>& cx) {
    runtime::App& app = cx.app();
    kit::TabBar modes = modes_bar("utility-modes");
    for (std::size_t i = 0; i < std::size(id_kind_labels); ++i)
        modes.tabs.push_back(kit::Tab{.id = fmt::format("ids-kind-{}", i), .label = std::string(id_kind_labels[i])});
    modes.selected = kind;
    modes.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Ids& page, runtime::Context<Ids>& pcx) {
            // A new kind needs new ids, so this ends in regenerate, which also asks for the
            // redraw. The index is limited first because regenerate uses it straight away.
            page.kind = std::min(index, kinds.size() - 1);
            page.regenerate(pcx);
        });
    };
    gui::Element column = gui::div().id("ids-page").flex_col().w_full().gap(gui::rem(0.75f));
    column.child(utility_input_page(window, app, context.id, modes));
    column.child(field_label(app, std::string(id_kind_descriptions[kind])));

    kit::TabBar count_bar = modes_bar("ids-count");
    // The tabs come straight from counts, so page.count is an index into that array and not the
    // number of ids itself.
    for (std::size_t n : counts)
        count_bar.tabs.push_back(kit::Tab{.id = fmt::format("ids-count-{}", n), .label = fmt::format("{}", n)});
    count_bar.selected = count;
    count_bar.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Ids& page, runtime::Context<Ids>& pcx) {
            page.count = std::min(index, counts.size() - 1);
            page.regenerate(pcx);
        });
    };
    gui::Element options = gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.75f));
    options.child(count_bar.render(window, app));
    if (kinds[kind] != IdKind::Ulid) {
        // Holds a pointer to a bool member of Ids, so one loop can both read the current setting
        // and write it back, with no separate handler for each checkbox.
        struct Flag {
            const char* id;
            const char* label;
            bool Ids::*flag;
        };
        for (const Flag& flag :
             {Flag{"ids-upper", "Upper case", &Ids::upper_case}, Flag{"ids-no-dashes", "No dashes", &Ids::no_dashes}})
            options.child(option_checkbox(window, flag.id, flag.label, this->*flag.flag,
                                          [self = self, member = flag.flag](bool on, gui::Window&, runtime::App& a) {
                                              self.update_if_live(a, [&](Ids& page, runtime::Context<Ids>& pcx) {
                                                  page.*member = on;
                                                  pcx.notify();
                                              });
                                          }));
    }
    column.child(std::move(options));

    kit::Button again = icon_button(window, "ids-again", "icons/refresh-cw.svg", "New ones");
    again.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](Ids& page, runtime::Context<Ids>& pcx) { page.regenerate(pcx); });
    });
    gui::Element actions = gui::div().flex_row().items_center().gap(gui::rem(0.5f)).child(again.build());
    // Joined from the formatted ids, so the copied text has the same case and dashes as the rows.
    // The line break goes before each id except the first, which leaves none at the end.
    std::string all;
    for (const std::string& id : ids) all += (all.empty() ? "" : "\n") + shown(id);
    // With a single id, its own row is enough, and with an empty list there is nothing to copy.
    // The callback holds its own copy of the text, as it runs after this render has ended.
    if (ids.size() > 1)
        actions.child(
            kit::CopyButton(window, "ids-copy-all").label("Copy all").value([all](gui::Window&, runtime::App&) {
                return all;
            }));
    column.child(std::move(actions));

    gui::Element list = gui::div().id("ids-list").flex_col().w_full();
    for (std::size_t n = 0; n < ids.size(); ++n) {
        // Numbered from 1 for the reader, while the element's id counts from 0. The narrow label
        // column is enough for these short numbers.
        Value row = Value::make(fmt::format("id-{}", n), fmt::format("{}", n + 1), shown(ids[n]));
        row.label_width = 28;
        list.child(std::move(row).render(window, app));
    }
    column.child(std::move(list));

    column.child(field_label(app, "Read an id"));
    column.child(kit::text_field(window, "ids-read", input));
    // From here on the page deals with the pasted id, which has nothing to do with the list above.
    // An empty field ends the page without an error.
    if (base::trim_unicode_space(input.text()).empty()) return column;
    const base::Result<IdInfo> read = read_id(input.text());
    if (!read) {
        column.child(note_box(app, read.error().message()).id("ids-read-error"));
        return column;
    }
    gui::Element facts = gui::div().id("ids-read-result").flex_col().w_full();
    facts.child(Value::make("id-kind", "Kind", read->kind).render(window, app));
    // The time is optional because not every kind carries one: a random UUID v4 has none, while
    // UUID v7 and ULID begin with it. The row is left out when there is no time, and it shows
    // whole seconds in the computer's zone.
    if (read->made)
        facts.child(Value::make("id-made", "Made", local_time_text(read->made->seconds)).render(window, app));
    if (read->note) facts.child(Value::make("id-note", "About", *read->note).render(window, app));
    column.child(std::move(facts));
    return column;
}

}  // namespace utils
