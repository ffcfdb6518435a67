#pragma once

// An Android project's modules and their build variants, as the run choice
// remembers them between module list reads.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace devices {

struct BuildVariant {
    std::string name;
    std::vector<std::string> list;
    std::string detail;
    friend bool operator==(const BuildVariant&, const BuildVariant&) = default;
};

struct AndroidModule {
    std::string name;
    std::filesystem::path folder;
    std::vector<BuildVariant> variants;
    friend bool operator==(const AndroidModule&, const AndroidModule&) = default;
};

struct RememberedVariants {
    // Module name to the variant last chosen for it.
    std::map<std::string, std::string> chosen;
    // Empty when the selected index is out of range.
    std::string selected_module;
};

// The choices at the positions present in both lists.
RememberedVariants remembered_variants(const std::vector<AndroidModule>& modules,
                                       const std::vector<std::string>& chosen, std::size_t selected);
// Puts a remembered variant back into a fresh list that lacks it.
std::vector<AndroidModule> keep_chosen_variants(std::vector<AndroidModule> fresh,
                                                const std::map<std::string, std::string>& chosen);

}  // namespace devices
