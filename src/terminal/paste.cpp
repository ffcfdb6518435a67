/*
 * Turns pasted files into text for a shell's command line and stores a pasted picture as a file.
 * Paths are quoted only when a character calls for it, judged by code point and not by byte.
 * Saving a picture first secures a private folder, then writes the file into it, and gives back
 * the path only when both worked; either failure becomes a paste error that carries its cause.
 */
#include "terminal/paste.h"

#include <sys/stat.h>
#include <unistd.h>

#include <locale.h>
#include <wctype.h>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/utf8.h"
#include "platform/folders.h"
#include "platform/make_folders.h"
#include "platform/replace_file.h"
#include "terminal/terminal_error.h"

namespace terminal {

namespace {

bool bare_char(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::u32string_view(U"/\\._-+:@%~").find(c) != std::u32string_view::npos;
    // Letters and digits of any script stay bare; other symbols do not.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // The locale is made once and kept for the life of the process. Should making it fail, no
    // character past ASCII counts as bare and such paths are simply quoted.
    return locale && iswalnum_l(static_cast<wint_t>(c), locale);
}

}  // namespace

std::string shell_words(const std::vector<std::filesystem::path>& paths) {
    std::string out;
    for (const auto& path : paths) {
        std::string text = base::lossy_utf8(path.native());
        // An empty path is written as a pair of quotes, since bare it would vanish from the
        // command line.
        bool bare = !text.empty();
        for (std::size_t i = 0; i < text.size() && bare;) {
            auto byte = static_cast<unsigned char>(text[i]);
            // The lead byte alone gives the length, which relies on `text` being valid UTF-8. For
            // "é", C3 A9, the lead leaves 3, and 3 * 64 + 0x29 makes U+00E9.
            std::size_t n = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
            char32_t c = n == 1 ? byte : n == 2 ? byte & 0x1f : n == 3 ? byte & 0x0f : byte & 0x07;
            for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
            bare = bare_char(c);
            i += n;
        }
        if (bare)
            out += text;
        else
            out += "\"" + text + "\"";
        out.push_back(' ');
    }
    return out;
}

// Accepts short names as well as MIME types. The match is exact, so upper case or an added
// parameter ends in "img".
std::string_view picture_extension(std::string_view kind) {
    if (kind == "png" || kind == "image/png") return "png";
    if (kind == "jpeg" || kind == "jpg" || kind == "image/jpeg") return "jpg";
    if (kind == "webp" || kind == "image/webp") return "webp";
    if (kind == "gif" || kind == "image/gif") return "gif";
    if (kind == "svg" || kind == "image/svg+xml") return "svg";
    if (kind == "bmp" || kind == "image/bmp") return "bmp";
    if (kind == "tiff" || kind == "image/tiff") return "tiff";
    return "img";
}

base::Result<std::filesystem::path> save_pasted_picture(const std::filesystem::path& temp_folder,
                                                        std::string_view bytes, std::string_view kind,
                                                        std::int64_t now_ms) {
    const auto folder = temp_folder / "quillmarch-pasted";
    // The making of the folder just below words a missing temporary folder.
    (void)platform::make_folders(temp_folder);
    // The temporary folder is shared: a folder of this name that someone
    // else made, or that others may write into, could hand the path to them.
    if (auto made = platform::make_private_folder(folder); !made)
        return base::fail(
            base::Error(TerminalErrorKind::Paste,
                        fmt::format("The folder {} for pasted pictures is not this user's own.", folder.string()))
                .with_cause(made.error()));
    // A time before 1970 counts as 0, keeping a minus sign out of the name. Two pictures of one
    // kind in the same millisecond get the same path, and the later replaces the earlier.
    const auto path = folder / fmt::format("pasted-{}.{}", std::max<std::int64_t>(now_ms, 0), picture_extension(kind));
    // A copy of what the clipboard holds anyway: no sync is waited for.
    if (auto written = platform::replace_file_unsynced(platform::Unconfined{path}, bytes, 0600); !written)
        return base::fail(base::Error(TerminalErrorKind::Paste,
                                      fmt::format("The pasted picture could not be written to {}.", path.string()))
                              .with_cause(written.error()));
    return path;
}

}  // namespace terminal
