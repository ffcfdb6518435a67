/*
 * Carries each module's chosen build variant across a fresh read of the module list. Choices are
 * first keyed by module name, because positions may differ in the next list, and a choice that the
 * fresh list lacks is then added back to its module.
 */
#include "devices/modules.h"

#include <algorithm>

namespace devices {

RememberedVariants remembered_variants(const std::vector<AndroidModule>& modules,
                                       const std::vector<std::string>& chosen, std::size_t selected) {
    RememberedVariants out;
    for (std::size_t i = 0; i < modules.size() && i < chosen.size(); ++i) out.chosen[modules[i].name] = chosen[i];
    if (selected < modules.size()) out.selected_module = modules[selected].name;
    return out;
}

std::vector<AndroidModule> keep_chosen_variants(std::vector<AndroidModule> fresh,
                                                const std::map<std::string, std::string>& chosen) {
    if (chosen.empty()) return fresh;
    for (AndroidModule& module : fresh) {
        auto it = chosen.find(module.name);
        if (it == chosen.end() || it->second.empty()) continue;
        if (std::ranges::any_of(module.variants, [&](const BuildVariant& v) { return v.name == it->second; })) continue;
        // Appended at the end, so the variants that were read keep their positions; its list stays
        // empty.
        module.variants.push_back(BuildVariant{.name = it->second, .list = {}, .detail = it->second});
    }
    return fresh;
}

}  // namespace devices
