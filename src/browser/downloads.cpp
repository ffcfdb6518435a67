#include "browser/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "browser/credentials.h"
#include "platform/beneath.h"
#include "platform/copy_tree.h"
#include "platform/folders.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace browser {

namespace fs = std::filesystem;

std::string download_name(std::string_view suggested) {
    const std::size_t cut = suggested.find_last_of("/\\");
    if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
    std::string name;
    for (const unsigned char c : suggested) name += c < 0x20 || c == 0x7f ? '_' : static_cast<char>(c);
    // A name cannot be longer than the file system's limit: the stem is cut
    // on a character boundary and a short extension kept, so the file still
    // opens with its program.
    if (name.size() > longest_download_name) {
        const std::size_t dot = name.rfind('.');
        const bool extension = dot != std::string::npos && dot > 0 && name.size() - dot <= 16;
        const std::string tail = extension ? name.substr(dot) : std::string();
        name = std::string(cut_at_boundary(name, longest_download_name - tail.size())) + tail;
    }
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

std::string numbered_name(std::string_view name, int number) {
    if (number == 0) return std::string(name);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, number);
    return fmt::format("{} ({}){}", name.substr(0, dot), number, name.substr(dot));
}

base::Result<fs::path> keep_download(const fs::path& landed, const fs::path& root, const fs::path& folder,
                                     std::string_view name) {
    const base::Result<platform::NamedFile> file =
        platform::NamedFile::open(landed, platform::NamedFile::Links::Refused);
    if (!file) return base::fail(fmt::format("The download {} could not be read.", landed.string()));
    base::Result<platform::UniqueFd> target = platform::with_root(
        platform::NamedFolder{root},
        [&](const platform::Root& reached) { return platform::open_folder_beneath(reached, folder, true); });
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
