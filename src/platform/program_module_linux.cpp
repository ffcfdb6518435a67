/*
 * Resolves an entry to its address by trying candidate paths in order and returning the first hit;
 * each failed attempt adds its reason to the one error returned when none is left.
 */
#include "platform/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/folders.h"
#include "platform/paths.h"

namespace platform {

base::Result<void*> program_module_entry(std::string_view file_name, std::string_view built_at, const char* entry) {
    std::vector<std::string> places;
    if (auto program = current_exe()) places.push_back((program->parent_path() / file_name).string());
    // Compared as text, so the same path is not tried and reported twice.
    if (!built_at.empty() && std::ranges::find(places, built_at) == places.end()) places.emplace_back(built_at);
    std::string tried;
    for (const std::string& place : places) {
        // Lazy, as Qt opens its plugins: a module's library may be large, and
        // most of its calls are never made.
        void* module = ::dlopen(place.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (module == nullptr) {
            // Read at once: dlerror gives only the latest failure and clears it.
            const char* reason = ::dlerror();
            tried += fmt::format("{}{}", tried.empty() ? "" : "; ", reason ? reason : place);
            continue;
        }
        // The handle is dropped without dlclose, which keeps the returned address valid; a module
        // lacking the entry also stays mapped while the next place is tried.
        if (void* found = ::dlsym(module, entry)) return found;
        tried += fmt::format("{}{} lacks {}", tried.empty() ? "" : "; ", place, entry);
    }
    return base::fail(PlatformErrorKind::NotFound,
                      fmt::format("The program's module {} could not be opened ({}).", file_name, tried));
}

}  // namespace platform
