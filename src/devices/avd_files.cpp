/*
 * Finds the system images installed under an SDK folder and makes, wipes and deletes the files of
 * single emulators. An emulator is a pair in the home folder: id.avd, a folder with config.ini and
 * the disk contents, and id.ini, a small file that points at that folder. create_avd_files writes
 * both halves from a scanned SystemImage; wiping and deleting find the folder again from home and
 * id, and demand a regular config.ini in it before they remove anything.
 */
#include "devices/avd_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "devices/sdk.h"
#include "platform/make_folders.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace devices {

namespace fs = std::filesystem;

namespace {

// Returns the trimmed value of the first line that has key and then an equals sign at its start.
// Asking for "SystemImage.Tag" does not match "SystemImage.TagId=default", where the next
// character is I. The size test comes first to keep line[key.size()] in range.
std::optional<std::string> property(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(base::trim_unicode_space(line.substr(key.size() + 1)));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

bool is_regular(const fs::path& path) {
    return platform::path_kind(path, platform::Links::Followed) == platform::PathKind::File;
}

base::Error system_error(const std::error_code& ec) { return base::Error(base::errno_text(ec.value())); }

base::Error no_such(std::string_view id) {
    return base::Error(fmt::format("There is no emulator named \u201c{}\u201d.", id));
}

}  // namespace

// A folder that cannot be read gives an empty list, the same as one without subfolders.
std::vector<fs::path> list_subfolders(const fs::path& folder) {
    std::vector<fs::path> out;
    auto entries = platform::folder_entries(folder, platform::Links::Followed);
    if (!entries) return out;
    for (const platform::FolderEntry& entry : *entries)
        if (entry.kind == platform::PathKind::Folder) out.push_back(folder / entry.name);
    return out;
}

// Walks three levels below system-images. A folder without the image file, readable properties, an
// ABI or a usable API level is skipped, so one broken image does not hide the others.
std::vector<SystemImage> scan_system_images(const fs::path& sdk) {
    std::vector<SystemImage> images;
    for (const fs::path& platform : list_subfolders(sdk / "system-images"))
        for (const fs::path& tag : list_subfolders(platform))
            for (const fs::path& folder : list_subfolders(tag)) {
                if (!is_regular(folder / "system.img")) continue;
                auto text = platform::read_regular_file(folder / "source.properties", 1 << 20);
                if (!text || !base::is_valid_utf8(*text)) continue;
                const auto relative = platform::lexically_below(sdk, folder);
                if (!relative || relative->empty()) continue;
                SystemImage image;
                image.sysdir = relative->generic_string() + "/";
                image.tag_id = property(*text, "SystemImage.TagId").value_or("default");
                auto level = property(*text, "AndroidVersion.ApiLevel");
                // Needs tag_id to be set already, as it is the fallback here; with neither line
                // present both become "default".
                image.tag_display = property(*text, "SystemImage.TagDisplay").value_or(image.tag_id);
                auto abi = property(*text, "SystemImage.Abi");
                if (!level || !abi) continue;
                std::string_view digits = *level;
                if (digits.starts_with('+')) digits.remove_prefix(1);
                // from_chars stops at the first character that is not a digit, so without this
                // test "34x" would count as 34. It takes no plus sign either, hence the removal
                // above. A number too large for 32 bits fails the check after the parse.
                if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
                    continue;
                auto [end, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), image.api_level);
                if (parsed != std::errc()) continue;
                image.abi = *abi;
                images.push_back(std::move(image));
            }
    // sysdir differs from folder to folder, so it settles ties within one API level and the result
    // does not depend on the order of reading.
    std::ranges::stable_sort(images, [](const SystemImage& a, const SystemImage& b) {
        if (a.api_level != b.api_level) return a.api_level > b.api_level;
        return a.sysdir < b.sysdir;
    });
    return images;
}

std::string config_ini(const std::string& id, std::string_view display_name, const SystemImage& image,
                       AvdScreen screen) {
    const bool tablet = screen == AvdScreen::Tablet;
    // The two ARM ABI names are shortened; others, such as x86_64, are used unchanged.
    std::string arch = image.abi == "armeabi-v7a" ? "arm" : image.abi == "arm64-v8a" ? "arm64" : image.abi;
    const std::vector<std::pair<std::string_view, std::string>> lines = {
        {"AvdId", id},
        {"PlayStore.enabled", image.tag_id.find("playstore") != std::string::npos ? "true" : "false"},
        {"abi.type", image.abi},
        {"avd.ini.displayname", std::string(display_name)},
        {"avd.ini.encoding", "UTF-8"},
        {"disk.dataPartition.size", "6G"},
        {"fastboot.forceColdBoot", "no"},
        {"hw.accelerometer", "yes"},
        {"hw.audioInput", "yes"},
        {"hw.battery", "yes"},
        {"hw.cpu.arch", arch},
        {"hw.cpu.ncore", "4"},
        {"hw.dPad", "no"},
        {"hw.gps", "yes"},
        {"hw.gpu.enabled", "yes"},
        {"hw.gpu.mode", "auto"},
        {"hw.initialOrientation", tablet ? "landscape" : "portrait"},
        {"hw.keyboard", "yes"},
        {"hw.lcd.density", tablet ? "320" : "420"},
        {"hw.lcd.height", tablet ? "1600" : "2400"},
        {"hw.lcd.width", tablet ? "2560" : "1080"},
        {"hw.mainKeys", "no"},
        {"hw.ramSize", "2048"},
        {"hw.sdCard", "no"},
        {"image.sysdir.1", image.sysdir},
        {"showDeviceFrame", "no"},
        {"tag.display", image.tag_display},
        {"tag.id", image.tag_id},
    };
    std::string out;
    for (const auto& [key, value] : lines) out += fmt::format("{}={}\n", key, value);
    return out;
}

// The folder and its config.ini are made first and the .ini in home last, so the pointer does not
// appear before what it points at. The first step that fails ends the call with its error.
base::Result<std::string> create_avd_files(const fs::path& home, std::string_view name, const SystemImage& image,
                                           AvdScreen screen) {
    std::string id = avd_id(name);
    if (id.empty() || std::ranges::all_of(id, [](char c) { return c == '_'; }))
        return base::fail("Give the emulator a name.");
    fs::path ini = home / (id + ".ini");
    fs::path folder = home / (id + ".avd");
    // Either half on its own counts as taken, so leftovers are not mixed into a new emulator.
    if (platform::names_anything(ini) || platform::names_anything(folder))
        return base::fail(fmt::format("There is already an emulator named \u201c{}\u201d.", id));
    QM_TRY(platform::make_folders(folder));
    std::string display(base::trim_unicode_space(name));
    QM_TRY(platform::replace_file(platform::Unconfined{folder / "config.ini"}, config_ini(id, display, image, screen)));
    QM_TRY(platform::replace_file(
        platform::Unconfined{ini},
        fmt::format("avd.ini.encoding=UTF-8\npath={}\ntarget=android-{}\n", folder.string(), image.api_level)));
    return id;
}

// Removes the listed data files and the snapshots but leaves config.ini, so the emulator stays
// defined. An error ends the wipe at once, and what was removed before it stays removed.
base::Result<std::uint64_t> wipe_avd_files(const fs::path& home, std::string_view id) {
    fs::path folder = avd_folder(home, id);
    if (!is_regular(folder / "config.ini")) return std::unexpected(no_such(id));
    std::uint64_t freed = 0;
    for (const char* name : {"userdata-qemu.img", "userdata-qemu.img.qcow2", "cache.img", "cache.img.qcow2",
                             "encryptionkey.img", "encryptionkey.img.qcow2", "bootcompleted.ini"}) {
        fs::path file = folder / name;
        // Links are not followed: a link counts as zero bytes and is itself removed, while its
        // target stays. A file that is not there is skipped.
        const auto facts = platform::path_facts(file, platform::Links::Refused);
        if (!facts) continue;
        const std::uint64_t size = S_ISREG(facts->st_mode) ? std::uint64_t(facts->st_size) : 0;
        std::error_code ec;
        fs::remove(file, ec);
        if (ec)
            return std::unexpected(base::Error(fmt::format("removing {}", file.string())).with_cause(system_error(ec)));
        freed += size;
    }
    fs::path snapshots = folder / "snapshots";
    std::error_code ec;
    if (platform::path_kind(snapshots, platform::Links::Refused) == platform::PathKind::Folder) {
        // Measured before the removal, as nothing is left to measure afterwards.
        std::uint64_t size = folder_size(snapshots);
        fs::remove_all(snapshots, ec);
        if (ec)
            return std::unexpected(
                base::Error(fmt::format("removing {}", snapshots.string())).with_cause(system_error(ec)));
        freed += size;
    }
    return freed;
}

base::Result<void> delete_avd_files(const fs::path& home, std::string_view id) {
    fs::path folder = avd_folder(home, id);
    if (!is_regular(folder / "config.ini")) return std::unexpected(no_such(id));
    std::string name = folder.filename().string();
    std::size_t dot = name.rfind('.');
    // The whole folder is about to go, so its name must be something plus ".avd": "Phone.avd"
    // passes, while ".avd" (dot at 0), "avd" (no dot) and an empty last part are refused.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "avd") return std::unexpected(no_such(id));
    // The folder comes from a line of the user's file: a link there would
    // take the removal somewhere else.
    if (platform::path_kind(folder, platform::Links::Refused) == platform::PathKind::Link)
        return std::unexpected(no_such(id));
    // The folder goes before the .ini, so a failed removal leaves the .ini in place.
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec)
        return std::unexpected(base::Error(fmt::format("removing {}", folder.string())).with_cause(system_error(ec)));
    fs::path ini = home / (std::string(id) + ".ini");
    if (platform::names_anything(ini)) {
        fs::remove(ini, ec);
        if (ec) return std::unexpected(system_error(ec));
    }
    return {};
}

}  // namespace devices
