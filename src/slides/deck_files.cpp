#include "slides/deck_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "artifacts/manifest.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/document_folder.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/root.h"
#include "slides/error.h"
#include "slides/looks.h"

namespace slides {
namespace fs = std::filesystem;

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string mark_of(std::string_view bytes) { return fmt::format("{:016x}", fnv1a(bytes)); }

std::string mark_of(const Content& content) { return content ? mark_of(std::string_view(*content)) : std::string(); }

bool is_page_file(std::string_view path) {
    if (path == "deck.json" || path == "deck.css") return true;
    if (!path.starts_with("slides/") || !path.ends_with(".html")) return false;
    const std::string_view stem = path.substr(7, path.size() - 12);
    if (stem.empty() || stem.size() > 80 || path.size() < 13) return false;
    for (const char c : stem) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

base::Result<std::string> safe_relative_path(std::string_view name) {
    auto refuse = [&] {
        return base::fail(SlidesError::NotAPageFile, fmt::format("{} is not a file of the deck", name));
    };
    if (name.empty() || name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.front() == '/')
        return refuse();
    std::size_t from = 0;
    while (from <= name.size()) {
        std::size_t end = name.find('/', from);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(from, end - from);
        if (part.empty() || part.front() == '.') return refuse();
        from = end + 1;
    }
    return std::string(name);
}

namespace {

bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A number with deg, rad, grad or turn, or a bare zero.
bool is_angle(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    bool nonzero = false;
    const auto digits_run = [&] {
        for (; i < text.size() && is_digit(text[i]); ++i) {
            digits = true;
            nonzero = nonzero || text[i] != '0';
        }
    };
    digits_run();
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits_run();
    }
    if (!digits) return false;
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-') ++j;
        if (j < text.size() && is_digit(text[j])) {
            i = j;
            while (i < text.size() && is_digit(text[i])) ++i;
        }
    }
    const std::string_view unit = text.substr(i);
    if (unit.empty()) return !nonzero;
    return std::ranges::any_of(std::initializer_list<std::string_view>{"deg", "rad", "grad", "turn"},
                               [&](std::string_view known) { return base::ascii_iequals(unit, known); });
}

// The length of the character reference that starts at `at`, 0 when none does.
std::size_t reference_length(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') ++i;
    const std::size_t from = i;
    while (i < text.size() && (is_letter(text[i]) || is_digit(text[i]))) ++i;
    if (i == from || i >= text.size() || text[i] != ';') return 0;
    return i + 1 - at;
}

// The quote a character reference stands for, if it stands for one.
char quote_of_reference(std::string_view reference) {
    if (reference == "&quot;" || reference == "&#34;" || base::ascii_iequals(reference, "&#x22;")) return '"';
    if (reference == "&apos;" || reference == "&#39;" || base::ascii_iequals(reference, "&#x27;")) return '\'';
    return 0;
}

// One declaration of an inline style as offsets into the attribute's text:
// the whole stretch between its separators, its name and its value trimmed.
struct Declaration {
    std::size_t from = 0, to = 0;
    std::size_t name_from = 0, name_to = 0;
    std::size_t value_from = 0, value_to = 0;
    std::string name;
};

// Split at the semicolons outside brackets, quotes and character references,
// read from the attribute's text as written (its quotes may be references).
std::vector<Declaration> declarations_of(std::string_view style) {
    std::vector<Declaration> found;
    const auto add = [&](std::size_t from, std::size_t to) {
        Declaration d;
        d.from = from;
        d.to = to;
        const std::size_t colon = style.substr(from, to - from).find(':');
        if (colon != std::string_view::npos) {
            d.name_from = from;
            while (d.name_from < from + colon && is_css_space(style[d.name_from])) ++d.name_from;
            d.name_to = from + colon;
            while (d.name_to > d.name_from && is_css_space(style[d.name_to - 1])) --d.name_to;
            d.value_from = from + colon + 1;
            while (d.value_from < to && is_css_space(style[d.value_from])) ++d.value_from;
            d.value_to = to;
            while (d.value_to > d.value_from && is_css_space(style[d.value_to - 1])) --d.value_to;
            for (std::size_t i = d.name_from; i < d.name_to; ++i) d.name += base::ascii_lower(style[i]);
        }
        found.push_back(std::move(d));
    };
    char quote = 0;
    int depth = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < style.size(); ++i) {
        char c = style[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '&')
            if (const std::size_t length = reference_length(style, i)) {
                c = quote_of_reference(style.substr(i, length));
                i += length - 1;
                if (!c) continue;
            }
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (c == ';' && depth == 0) {
            add(from, i);
            from = i + 1;
        }
    }
    add(from, style.size());
    return found;
}

// The inline style with its turn made a transform, none when it holds no
// turn by an angle.
std::optional<std::string> style_with_transform(std::string_view style) {
    const std::vector<Declaration> all = declarations_of(style);
    std::vector<std::size_t> turns;
    std::optional<std::size_t> transform;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].name == "rotate") turns.push_back(i);
        if (all[i].name == "transform") transform = i;
    }
    if (turns.empty()) return std::nullopt;
    // As the last of them is what a browser that knows the property draws.
    const Declaration& last = all[turns.back()];
    const std::string_view angle = style.substr(last.value_from, last.value_to - last.value_from);
    if (!is_angle(angle)) return std::nullopt;
    const std::string turn = fmt::format("rotate({})", angle);

    struct Edit {
        std::size_t from, to;
        std::string text;
    };
    std::vector<Edit> edits;
    std::vector<bool> removed(all.size(), false);
    if (transform) {
        const Declaration& t = all[*transform];
        if (base::ascii_iequals(style.substr(t.value_from, t.value_to - t.value_from), "none"))
            edits.push_back({t.value_from, t.value_to, turn});
        else
            edits.push_back({t.value_from, t.value_from, turn + " "});
    } else {
        edits.push_back({last.name_from, last.name_to, "transform"});
        edits.push_back({last.value_from, last.value_to, turn});
    }
    for (const std::size_t i : turns) {
        if (!transform && i == turns.back()) continue;
        removed[i] = true;
        // The declaration goes with one of the semicolons beside it.
        const Declaration& d = all[i];
        if (i + 1 < all.size())
            edits.push_back({d.from, d.to + 1, ""});
        else if (i > 0 && !removed[i - 1])
            edits.push_back({d.from - 1, d.to, ""});
        else
            edits.push_back({d.from, d.to, ""});
    }
    std::ranges::sort(edits, {}, &Edit::from);
    std::string out;
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        out.append(style.substr(at, edit.from - at));
        out += edit.text;
        at = edit.to;
    }
    out.append(style.substr(at));
    return out;
}

bool names_turn_property(std::string_view html) {
    for (std::size_t at = 0; at + 6 <= html.size(); ++at) {
        if (base::ascii_lower(html[at]) != 'r' || !base::ascii_iequals(html.substr(at, 6), "rotate")) continue;
        std::size_t i = at + 6;
        while (i < html.size() && is_css_space(html[i])) ++i;
        if (i < html.size() && html[i] == ':') return true;
    }
    return false;
}

// Only these say that a file is not there; any other failure passes.
bool means_gone(int error) { return error == ENOENT || error == ENOTDIR; }

base::Error read_failure(const fs::path& path, int error) {
    return base::Error(SlidesError::Write, fmt::format("{}: {}", path.string(), base::errno_text(error)));
}

bool means_gone(const base::Error& error) {
    // A folder that leads out of the deck's root holds nothing of the deck.
    return error.is(platform::PlatformErrorKind::NotFound) || error.is(platform::PlatformErrorKind::Refused);
}

// The file's bytes, none when it is absent, or the error of a reading that
// failed. Opened relative to its folder's descriptor, and not followed when
// it is a link: the deck's files stay inside its folder. Never blocks on a
// pipe that stands where a file should.
// `shown` names the file in an error; made only then.
template <class Shown>
base::Result<bool> read_one(int folder, const char* name, const Shown& shown, std::string& bytes) {
    auto opened = platform::open_file_at(folder, name);
    if (!opened) {
        if (means_gone(opened.error()) || opened.error() == ELOOP) return false;
        return base::fail(read_failure(shown(), opened.error()));
    }
    const int fd = opened->release();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return base::fail(read_failure(shown(), errno));
    if (!S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > page_file_limit) return false;
    // One byte more than the size asks whether the file grew while it was read.
    bytes.resize(std::size_t(info.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) bytes.resize(std::min<std::size_t>(bytes.size() * 2, page_file_limit + 1));
        const ssize_t got =
            platform::retry_on_eintr([&] { return ::read(fd, bytes.data() + have, bytes.size() - have); });
        if (got < 0) return base::fail(read_failure(shown(), errno));
        if (got == 0) break;
        have += std::size_t(got);
        if (have > page_file_limit) return false;
    }
    bytes.resize(have);
    return true;
}

// Bytes the deck already holds are taken as they are; only new ones are
// checked and copied.
void keep(FileMap& files, const FileMap* known, const std::string& name, std::string& bytes) {
    // A slide kept from before turns were written as transforms shows
    // turned, and its next save writes it so.
    if (name.starts_with("slides/"))
        if (auto turned = turns_as_transforms(bytes)) bytes = std::move(*turned);
    if (known)
        if (auto held = known->find(name); held != known->end() && held->second && *held->second == bytes) {
            files.emplace_hint(files.end(), name, held->second);
            return;
        }
    if (base::is_valid_utf8(bytes)) files[name] = std::make_shared<const std::string>(bytes);
}

// A folder of the deck to read files in, reached from the deck's root
// without leaving it; none with the reason when it cannot be opened.
struct Folder {
    platform::UniqueFd fd;
    std::optional<base::Error> error;
    Folder(const fs::path& site, const fs::path& relative) {
        auto opened = platform::with_document_root(deck_root(site), [&](const platform::Root& root) {
            return platform::open_folder_beneath(root, site / relative);
        });
        if (opened)
            fd = std::move(*opened);
        else
            error = std::move(opened.error());
    }
    bool gone() const { return error && means_gone(*error); }
};

struct Reader {
    const fs::path& site;
    const FileMap* known;
    FolderReading& reading;
    std::string buffer;

    void read(int folder, const std::string& name, const char* relative) {
        auto read = read_one(
            folder, relative, [&] { return site / name; }, buffer);
        if (!read)
            reading.failed.emplace_back(name, std::move(read.error()));
        else if (*read)
            keep(reading.files, known, name, buffer);
    }
};

}  // namespace

std::optional<std::string> turns_as_transforms(std::string_view html) {
    if (!names_turn_property(html)) return std::nullopt;
    struct Edit {
        std::size_t from, to;
        std::string text;
    };
    std::vector<Edit> edits;
    const std::size_t end = html.size();
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        if (html.substr(at).starts_with("<!--")) {
            const std::size_t closed = html.find("-->", at + 4);
            if (closed == std::string_view::npos) break;
            at = closed + 3;
            continue;
        }
        std::size_t i = at + 1;
        if (i >= end || !is_letter(html[i])) {
            at = i;
            continue;
        }
        const std::size_t tag_from = i;
        while (i < end && !is_css_space(html[i]) && html[i] != '/' && html[i] != '>') ++i;
        const std::string_view tag = html.substr(tag_from, i - tag_from);
        // The attributes, as an HTML reader takes them.
        for (;;) {
            while (i < end && (is_css_space(html[i]) || html[i] == '/')) ++i;
            if (i >= end) break;
            if (html[i] == '>') {
                ++i;
                break;
            }
            const std::size_t name_from = i++;
            while (i < end && !is_css_space(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
            const std::string_view name = html.substr(name_from, i - name_from);
            std::size_t j = i;
            while (j < end && is_css_space(html[j])) ++j;
            if (j >= end || html[j] != '=') continue;
            i = j + 1;
            while (i < end && is_css_space(html[i])) ++i;
            std::size_t value_from = i;
            std::size_t value_to = i;
            if (i < end && (html[i] == '"' || html[i] == '\'')) {
                value_from = i + 1;
                value_to = std::min(html.find(html[i], value_from), end);
                i = std::min(value_to + 1, end);
            } else {
                while (i < end && !is_css_space(html[i]) && html[i] != '>') ++i;
                value_to = i;
            }
            if (base::ascii_iequals(name, "style"))
                if (auto style = style_with_transform(html.substr(value_from, value_to - value_from)))
                    edits.push_back({value_from, value_to, std::move(*style)});
        }
        at = i;
        // What a script or a style element holds is not markup.
        if (base::ascii_iequals(tag, "script") || base::ascii_iequals(tag, "style")) {
            for (; at < end; ++at) {
                at = html.find("</", at);
                if (at == std::string_view::npos) break;
                if (base::ascii_iequals(html.substr(at + 2, tag.size()), tag)) break;
            }
            if (at >= end) break;
        }
    }
    if (edits.empty()) return std::nullopt;
    std::string out;
    out.reserve(html.size() + 16 * edits.size());
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        out.append(html.substr(copied, edit.from - copied));
        out += edit.text;
        copied = edit.to;
    }
    out.append(html.substr(copied));
    return out;
}

fs::path deck_root(const fs::path& site) { return site.has_parent_path() ? site.parent_path() : fs::path("."); }

void load_deck_file(const fs::path& site, FileMap& map, const std::string& name) {
    std::string bytes;
    const fs::path path = site / name;
    const Folder folder(site, fs::path(name).parent_path());
    if (!folder.fd) return;
    auto read = read_one(
        folder.fd.get(), path.filename().c_str(), [&] { return path; }, bytes);
    if (read && *read) keep(map, nullptr, name, bytes);
}

FolderReading read_deck_folder(const fs::path& site, const FileMap* known) {
    FolderReading reading;
    Reader reader{site, known, reading, {}};
    const Folder top(site, {});
    if (top.error && !top.gone()) {
        for (const char* name : {"deck.json", "deck.css"}) reading.failed.emplace_back(name, *top.error);
        reading.slides_unlisted = *top.error;
        return reading;
    }
    if (top.error) return reading;
    reader.read(top.fd.get(), "deck.json", "deck.json");
    reader.read(top.fd.get(), "deck.css", "deck.css");
    const Folder slides(site, "slides");
    if (slides.error) {
        if (!slides.gone()) reading.slides_unlisted = *slides.error;
        return reading;
    }
    // The listing gets a descriptor of its own, opened for reading from the
    // one that was reached: closing it leaves ours open.
    auto listable = platform::open_folder_at(slides.fd.get(), ".", platform::FolderUse::Listing);
    const int listing_fd = listable ? listable->release() : -1;
    if (!listable) errno = listable.error();
    DIR* listing = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
    if (!listing) {
        const int error = errno;
        if (listing_fd >= 0) ::close(listing_fd);
        reading.slides_unlisted = read_failure(site / "slides", error);
        return reading;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = std::string("slides/") + entry->d_name;
        if (is_page_file(name)) names.push_back(std::move(name));
        errno = 0;
    }
    const int listed = errno;
    ::closedir(listing);
    if (listed != 0) {
        reading.slides_unlisted = read_failure(site / "slides", listed);
        return reading;
    }
    // In name order, so that the map is built from its end.
    std::ranges::sort(names);
    for (const std::string& name : names) reader.read(slides.fd.get(), name, name.c_str() + 7);
    return reading;
}

FileMap read_page_files(const fs::path& site) { return read_deck_folder(site).files; }

base::Result<void> write_page_file(const fs::path& site, std::string_view name,
                                   const std::optional<std::string_view>& content) {
    QM_TRY(safe_relative_path(name));
    const fs::path path = site / std::string(name);
    if (content) {
        if (auto written = platform::with_document_root(
                deck_root(site),
                [&](const platform::Root& opened) { return artifacts::write_file_beneath(opened, path, *content); });
            !written)
            return base::fail(std::move(written.error()).context(fmt::format("could not change {}", name)));
        return {};
    }
    // The entry itself goes, in the folder reached from the root: never a
    // file that a link on the way leads to.
    const Folder folder(site, fs::path(std::string(name)).parent_path());
    if (folder.error) {
        if (folder.error->is(platform::PlatformErrorKind::NotFound)) return {};
        return base::fail(base::Error(*folder.error).context(fmt::format("could not remove {}", name)));
    }
    if (::unlinkat(folder.fd.get(), path.filename().c_str(), 0) != 0 && errno != ENOENT)
        return base::fail(SlidesError::Write,
                          fmt::format("could not remove {}: {}", path.string(), base::errno_text(errno)));
    return {};
}

base::Result<void> write_starting_files(const fs::path& site, std::string_view title, std::string_view look_id) {
    // Its making is where a new deck's folder is first held.
    const platform::DocumentFolder held = QM_TRY(platform::DocumentFolder::hold(deck_root(site)));
    for (const auto& [name, bytes] : new_deck_files(title, look_id))
        QM_TRY(artifacts::write_file_beneath(held.root(), site / name, bytes));
    return {};
}

}  // namespace slides
