#include "browser/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "browser/credentials.h"
#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace browser {

namespace fs = std::filesystem;

namespace {

std::size_t extension_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name.size();
    // A compressed file keeps the kind it unpacks to: "x.tar.gz" is a
    // ".tar.gz", never a ".tar" numbered before its ".gz".
    static constexpr std::string_view packed[] = {"gz", "bz2", "xz", "zst", "lz", "lz4", "lzma", "z", "br"};
    const std::string lower = base::ascii_lower(name.substr(dot + 1));
    if (std::ranges::find(packed, lower) == std::end(packed)) return dot;
    const std::size_t inner = name.rfind('.', dot - 1);
    if (inner == std::string_view::npos || inner == 0 || dot - inner - 1 > 8) return dot;
    return inner;
}

}  // namespace

std::string download_name(std::string_view suggested) {
    const std::size_t cut = suggested.find_last_of("/\\");
    if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
    std::string name;
    for (const unsigned char c : suggested) name += c < 0x20 || c == 0x7f ? '_' : static_cast<char>(c);
    // A name cannot be longer than the file system's limit: the whole name
    // is bounded, the stem cut on a character boundary and the extension
    // kept whole while it leaves room for a stem, so the file still opens
    // with its program.
    if (name.size() > longest_download_name) {
        const std::size_t dot = extension_start(name);
        const std::string tail = name.size() - dot <= longest_download_name / 2 ? name.substr(dot) : std::string();
        name = std::string(cut_at_boundary(name, longest_download_name - tail.size())) + tail;
    }
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

std::string numbered_name(std::string_view name, int number) {
    if (number == 0) return std::string(name);
    const std::size_t dot = extension_start(name);
    return fmt::format("{} ({}){}", name.substr(0, dot), number, name.substr(dot));
}

base::Result<fs::path> keep_download(const fs::path& landed, const platform::Root& held, const fs::path& folder,
                                     std::string_view name) {
    const base::Result<platform::NamedFile> file =
        platform::NamedFile::open(landed, platform::NamedFile::Links::Refused);
    if (!file) return base::fail(fmt::format("The download {} could not be read.", landed.string()));
    const fs::path& root = held.path();
    base::Result<platform::UniqueFd> target = platform::open_folder_beneath(held, folder, true);
    if (!target)
        return base::fail(std::move(target.error())
                              .context(fmt::format("The folder {} could not be made.", (root / folder).string())));
    // Through the folder's own descriptor, so that a link swapped in for the
    // folder after the check leads nowhere.
    for (int number = 0; number < 1000; ++number) {
        const std::string candidate = numbered_name(name, number);
        base::Result<void> held = platform::hold_file_in(file->fd(), target->get(), candidate, root / folder);
        if (held) {
            (void)::unlink(landed.c_str());
            return root / folder / candidate;
        }
        if (!held.error().is(platform::PlatformErrorKind::Refused)) return base::fail(std::move(held.error()));
    }
    return base::fail(fmt::format("{} has no free name for {}.", (root / folder).string(), name));
}

}  // namespace browser
