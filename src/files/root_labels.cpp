/*
 * Labels the roots in order, comparing each candidate with the labels already given out.
 */
#include "files/root_labels.h"

#include <algorithm>

#include "base/utf8.h"

namespace files {

std::vector<LabelledRoot> root_labels(const std::vector<RootInput>& roots) {
    std::vector<LabelledRoot> out;
    out.reserve(roots.size());
    for (const RootInput& root : roots) {
        std::string base;
        if (root.label) {
            base = *root.label;
        } else {
            std::string name = base::lossy_utf8(root.path.filename().native());
            // The file name is empty for "/" and also for "/w/app/" with its trailing slash.
            base = name.empty() || name == ".." ? "folder" : name;
        }
        auto taken = [&](const std::string& candidate) {
            return std::ranges::any_of(out, [&](const LabelledRoot& r) { return r.label == candidate; });
        };
        std::string candidate = base;
        // Each number is checked too: after "app" and a given label "app 2", another "app" becomes
        // "app 3".
        for (int number = 2; taken(candidate); ++number) candidate = base + " " + std::to_string(number);
        out.push_back({std::move(candidate), root.path});
    }
    return out;
}

}  // namespace files
