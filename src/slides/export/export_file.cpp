/*
 * Saves an exported deck under a readable, unused name and reads such files back. save_export_file
 * opens the exports folder, writes and flushes the bytes to a temporary file there, then moves
 * that file to the first free name built from export_base_name and export_extension. A file thus
 * appears under its final name only when it is complete, and an existing export is not replaced.
 * The file steps work on the opened folder's descriptor, while full paths serve for messages and
 * the returned result.
 */
#include "slides/export/export_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/document_folder.h"
#include "platform/fd_io.h"
#include "platform/read_file.h"
#include "slides/export/error.h"
#include "slides/export/read_file.h"

namespace slides {
namespace fs = std::filesystem;

namespace {

// Takes the error number as an argument because cleanup calls made before the report, such as
// close and unlinkat, can change errno.
base::Error system_error(std::string what, int error) {
    return base::errno_error(ExportError::Save, std::move(what), error);
}

// Writes the whole temporary file in the opened folder; it is the caller's
// to move or remove.
base::Result<void> write_temporary(int folder, const fs::path& path, std::string_view bytes) {
    const std::string name = path.filename().string();
    auto made = platform::make_file_at(folder, name.c_str(), 0644);
    if (!made) return base::fail(system_error("could not write " + path.string(), made.error()));
    const int fd = made->release();
    std::size_t done = 0;
    // write may take only part of the bytes, so each round goes on from `done`.
    while (done < bytes.size()) {
        const ssize_t n =
            platform::retry_on_eintr([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            ::unlinkat(folder, name.c_str(), 0);
            return base::fail(system_error("could not write " + path.string(), error));
        }
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlinkat(folder, name.c_str(), 0);
        return base::fail(system_error("could not write " + path.string(), error));
    }
    return {};
}

// Moves the file to `target` in the same folder only when nothing is
// there; EEXIST otherwise.
int move_no_replace(int folder, const std::string& from, const std::string& target) {
    if (::renameat2(folder, from.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These three mean that the flag or the call is not supported here. Any other error, EEXIST
    // included, is the real answer and goes to the caller.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without the flag: a link fails as well when the name is taken.
    if (::linkat(folder, from.c_str(), folder, target.c_str(), 0) != 0) return errno;
    ::unlinkat(folder, from.c_str(), 0);
    // A failed unlink of the old name is not reported, since the file already stands under
    // `target`.
    return 0;
}

}  // namespace

// The match is exact and case-sensitive: "PDF" gives no format.
std::optional<ExportFormat> export_format_named(std::string_view name) {
    if (name == "pptx") return ExportFormat::Pptx;
    if (name == "pptx-basic") return ExportFormat::PptxBasic;
    if (name == "pdf") return ExportFormat::Pdf;
    if (name == "html") return ExportFormat::Html;
    if (name == "png") return ExportFormat::Png;
    return std::nullopt;
}

std::string_view export_extension(ExportFormat format) {
    switch (format) {
        case ExportFormat::Pptx:
        case ExportFormat::PptxBasic:
            return "pptx";
        case ExportFormat::Pdf:
            return "pdf";
        case ExportFormat::Html:
            return "html";
        case ExportFormat::Png:
            return "png";
    }
    // Reached only by a value outside the named formats.
    return "bin";
}

// Swaps forbidden characters for spaces, joins the remaining words with single spaces, then
// shortens the result. "Q1/Q2:  plan" becomes "Q1 Q2 plan".
std::string export_base_name(std::string_view name) {
    std::string cleaned;
    for (std::size_t at = 0; at < name.size();) {
        const base::Utf8Char c = base::decode_utf8(name, at);
        // At least one byte is consumed, so the loop moves on even if decoding reports a length of
        // 0.
        const std::size_t length = std::max<std::size_t>(c.length, 1);
        const char32_t point = c.code_point;
        const bool control = point <= 0x1F || (point >= 0x7F && point <= 0x9F);
        // The test for under 0x80 must come before the cast to char: U+012F would narrow to 0x2F,
        // the slash, and be replaced by mistake.
        if (control || (point < 0x80 && std::string_view("/\\:*?\"<>|").find(char(point)) != std::string_view::npos))
            cleaned += ' ';
        else
            cleaned.append(name.substr(at, length));
        at += length;
    }
    std::string joined;
    for (std::string_view word : base::split_unicode_space(cleaned)) {
        if (word.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    // A name that is empty, or made only of spaces and replaced characters, ends here.
    if (joined.empty()) return "Deck";
    // Two limits apply, characters first and then bytes, as one character can take up to four
    // bytes. The loop drops whole characters from the end, so the cut never splits one.
    std::string_view kept = base::first_chars(joined, export_name_chars);
    while (kept.size() > export_name_bytes) kept = base::first_chars(kept, base::utf8_char_count(kept) - 1);
    return std::string(kept);
}

base::Result<fs::path> save_export_file(const fs::path& exports, std::string_view name, ExportFormat format,
                                        std::string_view bytes) {
    // Reached from the folder beside the deck's site, the artifact's: an
    // exports folder that is a link leading out of it is refused.
    const fs::path root = exports.has_parent_path() ? exports.parent_path() : fs::path(".");
    const base::Result<platform::DocumentFolder> held = platform::DocumentFolder::hold(root);
    // A failure to hold the root is passed into `folder`, so the one check below reports both
    // failures.
    base::Result<platform::UniqueFd> folder =
        held ? platform::open_folder_beneath(held->root(), exports, true) : std::unexpected(held.error());
    if (!folder)
        return base::fail(
            base::Error(ExportError::Save, "could not make " + exports.string()).with_cause(folder.error()));
    // The process id separates running programs and the atomic counter separates calls within one,
    // so two saves at the same time don't share a temporary file.
    static std::atomic<std::uint64_t> counter{0};
    const std::string base_name = export_base_name(name);
    const std::string_view extension = export_extension(format);
    const std::string temporary = fmt::format(".export.{}.{}.tmp", ::getpid(), counter.fetch_add(1));
    QM_TRY(write_temporary(folder->get(), exports / temporary, bytes));
    // For "Talk" as a PDF the names tried are "Talk.pdf", "Talk 2.pdf", "Talk 3.pdf" and so on.
    // The bytes are already written, so another round costs only a look and a move.
    for (std::uint64_t n = 1;; ++n) {
        const std::string candidate =
            n == 1 ? fmt::format("{}.{}", base_name, extension) : fmt::format("{} {}.{}", base_name, n, extension);
        // This look only skips names known to be taken. The move below is what decides, as the
        // name can be taken in between.
        if (platform::entry_facts(folder->get(), candidate.c_str())) continue;
        const int moved = move_no_replace(folder->get(), temporary, candidate);
        if (moved == 0) return exports / candidate;
        // Someone else took the name after the look. The temporary file is still in place, so the
        // next number is tried with it.
        if (moved == EEXIST) continue;
        ::unlinkat(folder->get(), temporary.c_str(), 0);
        return base::fail(system_error("could not write " + (exports / candidate).string(), moved));
    }
}

// Errors from holding the root or reading come back as they are, without the Save error that
// save_export_file puts around its own.
base::Result<std::string> read_export_file(const fs::path& root, const fs::path& path) {
    const platform::DocumentFolder held = QM_TRY(platform::DocumentFolder::hold(root));
    return platform::read_file_beneath(held.root(), path, most_export_file_bytes);
}

}  // namespace slides
