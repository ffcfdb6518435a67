#pragma once

// What a drag of paths inside the program carries: the file tree's rows, the
// files panel's tabs, any list of files. Every drop target that takes paths
// from inside the program (the tree's folders, the chat's composer and drop
// zone) takes this one type, so a drag from anywhere reaches all of them.

#include <memory>
#include <string>
#include <vector>

namespace kit {

struct DraggedEntries {
    // The dragged paths in the order they were picked: shared, since a
    // drag of a selection only points at the selection's list.
    std::shared_ptr<const std::vector<std::string>> entries;
    // The entry the drag started on is a folder (it picks the preview's icon).
    bool is_folder = false;

    static DraggedEntries of(std::vector<std::string> paths, bool is_folder = false) {
        return {std::make_shared<const std::vector<std::string>>(std::move(paths)), is_folder};
    }
    std::size_t size() const { return entries ? entries->size() : 0; }
};

// What the drag preview reads: the one entry's name (after its last "/"),
// or "{} items" for several.
std::string dragged_label(const DraggedEntries& dragged);

}  // namespace kit
