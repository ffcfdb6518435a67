#pragma once

// The page of each tool, built the first time the dialog shows it: the
// pages this component has of their own, and the plain page of two inputs
// for every other tool.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QImage>
#include <QSizeF>

#include "gui/input.h"
#include "gui/prompt_start.h"
#include "gui/services.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "utils/catalogue.h"
#include "utils/cert_qr.h"
#include "utils/codec.h"
#include "utils/hash.h"
#include "utils/secrets.h"
#include "utils_views/dialog.h"
#include "utils_views/page_blocks.h"

namespace utils {

ToolPage build_tool_page(const UtilityContext& context, gui::Window& window, runtime::App& app);

// The banner under a page's input that offers the tool that reads its text
// better; nothing when no other tool does.
std::optional<gui::Element> suggestion_banner(gui::Window& window, runtime::App& app, const std::string& text,
                                              const UtilityContext& context);

inline constexpr std::string_view time_zones_key = "utilities.time.zones";

// The Unix time page: the instant typed, written in every form, and the
// further zones the user chose, kept in `utilities.time.zones`.
class UnixTime {
public:
    UnixTime(UtilityContext context, runtime::WeakEntity<UnixTime> self);
    gui::Element render(gui::Window& window, runtime::Context<UnixTime>& cx);

    void add_zone(std::string name, gui::Window& window, runtime::Context<UnixTime>& cx);
    void remove_zone(const std::string& name, runtime::Context<UnixTime>& cx);
    void paste(gui::Window& window, runtime::Context<UnixTime>& cx);
    // Redraws the page every second while it lives.
    void start_ticking(runtime::Context<UnixTime>& cx);

    UtilityContext context;
    std::vector<std::string> zones;
    const std::vector<std::string>* all_zones = nullptr;
    gui::TextInput zone_input;
    gui::TextInput input;
    runtime::Task<void> ticker;
    runtime::WeakEntity<UnixTime> self;
};

// The passwords-and-keys page: five fresh secrets, made again after every
// change of its choices.
class Secrets {
public:
    static constexpr std::array<std::size_t, 6> password_lengths{12, 16, 24, 32, 48, 64};
    static constexpr std::array<std::size_t, 3> key_lengths{16, 32, 64};

    Secrets(UtilityContext context, runtime::WeakEntity<Secrets> self);
    gui::Element render(gui::Window& window, runtime::Context<Secrets>& cx);

    void regenerate(runtime::Context<Secrets>& cx);
    void set_kind(std::size_t value, runtime::Context<Secrets>& cx);
    void set_password_length(std::size_t index, runtime::Context<Secrets>& cx);
    void set_key_length(std::size_t index, runtime::Context<Secrets>& cx);
    void set_option(bool PasswordKinds::*option, bool value, runtime::Context<Secrets>& cx);
    // A length handed in (from another page's suggestion) picks the
    // smallest offered password length that holds it.
    void apply_text(std::string_view text, runtime::Context<Secrets>& cx);

    struct Strength {
        std::string_view word;
        long bits = 0;
        Tone tone = Tone::Danger;
    };
    // From the choices, not from the values shown.
    Strength strength() const;

    std::vector<std::string> secrets;
    std::optional<std::string> error;
    UtilityContext context;
    // 0 password, 1 hex key, 2 Base64 key.
    std::size_t kind = 0;
    std::size_t password_length = 2;
    std::size_t key_length = 1;
    PasswordKinds options;
    runtime::WeakEntity<Secrets> self;
};

// A file a page opened: its name and its whole content.
struct PageFile {
    std::string name;
    std::string bytes;
};
// Reads it (on the background executor); a file the system says is larger
// than `limit` is refused with `too_large`.
[[nodiscard]] base::Result<PageFile> read_page_file(const std::filesystem::path& path,
                                                    std::optional<std::uintmax_t> limit = std::nullopt,
                                                    std::string_view too_large = {});
// Asks the user for a file, then reads it in the background into the
// page's `loaded`; the task lives in the page's `slot`.
template <class V>
void open_page_file(runtime::Context<V>& cx, std::optional<std::uintmax_t> limit, std::string too_large,
                    void (V::*loaded)(base::Result<PageFile>, runtime::Context<V>&), runtime::Task<void> V::*slot,
                    QString confirm_label = QStringLiteral("Open")) {
    runtime::App& app = cx.app();
    gui::services(app).paths->prompt(
        {.files = true,
         .folders = false,
         .multiple = false,
         .confirm_label = confirm_label,
         .start_folder = gui::prompt_start_folder({})},
        [self = cx.weak_entity(), &app, limit, too_large, loaded, slot](std::optional<std::vector<QString>> chosen) {
            if (!chosen || chosen->empty()) return;
            const std::filesystem::path path = chosen->front().toStdString();
            self.update_if_live(app, [&](V& page, runtime::Context<V>& pcx) {
                page.*slot = pcx.spawn([path, limit, too_large, loaded](runtime::WeakEntity<V> weak,
                                                                        runtime::App& a) -> runtime::Task<void> {
                    auto job = a.background().spawn(
                        [path, limit, too_large] { return read_page_file(path, limit, too_large); });
                    base::Result<PageFile> file = co_await std::move(job);
                    weak.update_if_live(a, [&](V& p, runtime::Context<V>& c) { (p.*loaded)(std::move(file), c); });
                });
            });
        });
}

// The encodings page of Base64, URL, hex and HTML: the text side and the
// encoded side, each converted from the other as the user writes in it.
// Decoded bytes that are no text, and an opened file, are held and shown
// as a card in place of the text side.
class Codec {
public:
    // Files up to 20 MB are read whole and encoded.
    static constexpr std::uintmax_t largest_file = 20 * 1024 * 1024;

    Codec(UtilityContext context, runtime::WeakEntity<Codec> self);
    gui::Element render(gui::Window& window, runtime::Context<Codec>& cx);

    void recompute(runtime::Context<Codec>& cx);
    // Puts a text into a side (0 text, 1 encoded) unless it holds it already.
    void set_side_text(std::size_t side, const std::string& text);
    void on_input_changed(std::size_t side, runtime::Context<Codec>& cx);
    void paste_into(std::size_t side, gui::Window& window, runtime::Context<Codec>& cx);
    // A text handed in goes to the side it reads as.
    void set_text(const std::string& text, runtime::Context<Codec>& cx);
    void clear(gui::Window& window, runtime::Context<Codec>& cx);
    void open_file(runtime::Context<Codec>& cx);
    void on_file_loaded(base::Result<PageFile> file, runtime::Context<Codec>& cx);
    // Asks where to write the held decoded bytes, then writes them.
    void save_bytes(gui::Window& window, runtime::Context<Codec>& cx);
    void set_options(const CodecOptions& changed, runtime::Context<Codec>& cx);

    UtilityContext context;
    CodecKind kind;
    gui::TextInput plain_input;
    gui::TextInput encoded_input;
    std::array<std::optional<std::string>, 2> last_text;
    std::size_t source = 0;
    std::optional<std::string> error;
    std::optional<ByteResult> bytes_result;
    // The held bytes as a picture, decoded once when they came.
    std::optional<QImage> held_picture;
    CodecOptions options;
    runtime::Task<void> loading;
    runtime::WeakEntity<Codec> self;

private:
    void hold(ByteResult bytes);
};

// The held bytes' size as the card says it: "999 bytes", "1.0 KB", "1.5 MB".
std::string byte_size_text(std::uintmax_t count);
// The name a save of decoded bytes of this media type offers: "decoded.png",
// "decoded.bin" for a type of no known extension.
std::string decoded_file_name(const std::optional<std::string>& media_type);
// A held picture's preview size in pixels at 16 px a rem: at most 220 x 160,
// never larger than the picture.
QSizeF picture_preview_size(PictureSize size);

// The certificate page: a PEM text typed or pasted, or a file opened
// (kept as bytes when it is not PEM text), shown as one card a
// certificate.
class Certificates {
public:
    using File = PageFile;
    static constexpr std::uintmax_t largest_file = 4 * 1024 * 1024;

    Certificates(UtilityContext context, runtime::WeakEntity<Certificates> self);
    gui::Element render(gui::Window& window, runtime::Context<Certificates>& cx);

    // Replaces the input's text and lets go of a held file.
    void set_text(const std::string& text, runtime::Context<Certificates>& cx);
    void on_file_loaded(base::Result<File> loaded, runtime::Context<Certificates>& cx);
    void paste(gui::Window& window, runtime::Context<Certificates>& cx);
    void clear(gui::Window& window, runtime::Context<Certificates>& cx);
    void open_file(runtime::Context<Certificates>& cx);

    UtilityContext context;
    gui::TextInput input;
    std::optional<File> file;
    // Why the last file could not be opened.
    std::optional<std::string> message;
    runtime::Task<void> loading;
    runtime::WeakEntity<Certificates> self;
};

// What a certificate's card says of it, against `now`.
struct CertificateLook {
    // "Root", "Self-signed", "Intermediate", "Leaf" or "Certificate".
    std::string role;
    std::string status;
    Tone tone = Tone::Success;
    // How much of the validity has passed, 0 to 1.
    double elapsed = 0;
};
CertificateLook certificate_look(const CertInfo& cert, std::size_t index, std::size_t count, std::int64_t now);
// The chain's badge: where the order breaks, or that it holds.
std::pair<std::string, Tone> chain_badge(const std::vector<CertInfo>& chain);

// The Hash page: the five digests of the typed text or of an opened file,
// the SRI value, and which digest a pasted checksum is.
class Hashes {
public:
    struct Pending {};
    struct FileHash {
        std::variant<Pending, DigestList, std::string> result;
        std::string name;
        // Known once the file is read: a look at it on the UI thread could
        // wait on a drive.
        std::optional<std::uint64_t> size;
    };

    Hashes(UtilityContext context, runtime::WeakEntity<Hashes> self);
    gui::Element render(gui::Window& window, runtime::Context<Hashes>& cx);

    void set_text(const std::string& text, runtime::Context<Hashes>& cx);
    void open_file(runtime::Context<Hashes>& cx);
    // Back to the text: an opened file and a hashing still running are dropped.
    void drop_file(runtime::Context<Hashes>& cx);

    UtilityContext context;
    gui::TextInput text;
    gui::TextInput compare;
    std::optional<FileHash> file;
    // Dropping it cancels the flow, so a late result never shows.
    runtime::Task<void> file_task;
    runtime::WeakEntity<Hashes> self;
};

// "999 bytes", "1.0 KB", "1.0 MB": decimal units, none above MB.
std::string file_size_text(std::uint64_t size);

// The HMAC page: the MAC of a message under a key as hex, Base64 and a
// signature header, and whether a pasted signature is it.
class HmacPage {
public:
    HmacPage(UtilityContext context, runtime::WeakEntity<HmacPage> self);
    gui::Element render(gui::Window& window, runtime::Context<HmacPage>& cx);
    void set_message(const std::string& text, runtime::Context<HmacPage>& cx);

    UtilityContext context;
    gui::TextInput message;
    gui::TextInput key;
    gui::TextInput signature;
    // 0 SHA-256, 1 SHA-1, 2 SHA-512.
    std::size_t mode = 0;
    runtime::WeakEntity<HmacPage> self;
};

// The Ids page: fresh ids of a kind, written as the user wants them, and
// what a pasted id is and when it was made.
class Ids {
public:
    static constexpr std::array<std::size_t, 4> counts{1, 5, 10, 50};
    // The page's own order of kinds.
    static constexpr std::array<IdKind, 3> kinds{IdKind::UuidV4, IdKind::UuidV7, IdKind::Ulid};

    Ids(UtilityContext context, runtime::WeakEntity<Ids> self);
    gui::Element render(gui::Window& window, runtime::Context<Ids>& cx);

    void regenerate(runtime::Context<Ids>& cx);
    void set_input(const std::string& text, runtime::Context<Ids>& cx);
    // The id as the options write it; the list keeps it as made.
    std::string shown(const std::string& id) const;

    UtilityContext context;
    std::vector<std::string> ids;
    std::size_t kind = 0;
    std::size_t count = 1;
    bool upper_case = false;
    bool no_dashes = false;
    gui::TextInput input;
    runtime::WeakEntity<Ids> self;
};

// Remembers the chosen zones in the background (a locked database is tried
// again, any other refusal logged); the page keeps its list.
void save_time_zones(runtime::App& app, const store::StoreHandle& store, const std::vector<std::string>& zones);

}  // namespace utils
