#include "android/apk.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "base/json.h"
#include "base/letter_case.h"
#include "base/text.h"
#include "platform/path_looks.h"
#include "platform/read_file.h"

namespace android_project {

namespace fs = std::filesystem;

namespace {

// A file of the project's build output; a pipe at its name is refused.
std::optional<std::string> read_text(const fs::path& path) {
    auto text = platform::read_named_file(path, 16 * 1024 * 1024);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::chrono::system_clock::time_point modified_or_epoch(const fs::path& path) {
    const auto facts = platform::path_facts(path);
    if (!facts) {
        return {};
    }
    return platform::written_at(*facts);
}

std::optional<ApkOutput> redirect_candidate(const BuildVariant& variant, const fs::path& module_dir) {
    const auto redirect = module_dir / "build" / "intermediates" / "apk_ide_redirect_file" / variant.name /
                          ("create" + base::upper_first(variant.name) + "ApkListingFileRedirect") / "redirect.txt";
    const auto text = read_text(redirect);
    if (!text) {
        return std::nullopt;
    }
    constexpr std::string_view prefix = "listingFile=";
    for (const auto line : base::split_lines(*text)) {
        if (line.starts_with(prefix)) {
            const auto listing = base::trim_unicode_space(line.substr(prefix.size()));
            return read_output_metadata(redirect.parent_path() / fs::path(std::string(listing)));
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_package_name(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    });
}

std::optional<ApkOutput> read_output_metadata(const fs::path& listing) {
    const auto text = read_text(listing);
    if (!text) {
        return std::nullopt;
    }
    const auto json = base::parse_json(*text);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const auto id = json->find("applicationId");
    const auto elements = json->find("elements");
    if (id == json->end() || !id->is_string() || elements == json->end() || !elements->is_array()) {
        return std::nullopt;
    }
    for (const auto& element : *elements) {
        if (!element.is_object()) {
            continue;
        }
        const auto file = element.find("outputFile");
        if (file == element.end() || !file->is_string()) {
            continue;
        }
        // Only the first APK of a split listing counts, even when it is gone.
        auto apk = (listing.parent_path() / fs::path(file->get<std::string>())).lexically_normal();
        if (platform::path_kind(apk, platform::Links::Followed) != platform::PathKind::File) {
            return std::nullopt;
        }
        return ApkOutput{.application_id = id->get<std::string>(), .apk = std::move(apk)};
    }
    return std::nullopt;
}

fs::path apk_outputs_dir(const BuildVariant& variant, const fs::path& module_dir) {
    auto dir = module_dir / "build" / "outputs" / "apk";
    if (!variant.flavors.empty()) {
        std::string joined;
        for (const auto& flavor : variant.flavors) {
            joined += joined.empty() ? flavor : base::upper_first(flavor);
        }
        dir /= joined;
    }
    return dir / variant.build_type;
}

std::optional<ApkOutput> find_apk(const BuildVariant& variant, const fs::path& module_dir) {
    const std::optional<ApkOutput> candidates[] = {
        redirect_candidate(variant, module_dir),
        read_output_metadata(apk_outputs_dir(variant, module_dir) / "output-metadata.json"),
        read_output_metadata(module_dir / "build" / "intermediates" / "apk" / variant.name / "output-metadata.json"),
    };
    std::optional<ApkOutput> newest;
    std::chrono::system_clock::time_point newest_time;
    for (const auto& candidate : candidates) {
        if (!candidate) {
            continue;
        }
        const auto time = modified_or_epoch(candidate->apk);
        if (!newest || time >= newest_time) {
            newest = candidate;
            newest_time = time;
        }
    }
    return newest;
}

std::vector<std::string> app_ids(const fs::path& project_folder) {
    if (!gradle_wrapper(project_folder)) {
        return {};
    }
    std::vector<std::string> ids;
    for (const auto& module : app_modules(project_folder)) {
        if (const auto script = read_build_file(module.dir)) {
            auto id = gradle_string_value(*script, "applicationId");
            if (!id) {
                id = gradle_string_value(*script, "namespace");
            }
            if (id && is_package_name(*id)) {
                ids.push_back(std::move(*id));
            }
        }
        for (const auto& variant : module.variants) {
            if (auto built = find_apk(variant, module.dir)) {
                ids.push_back(std::move(built->application_id));
            }
        }
    }
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace android_project
