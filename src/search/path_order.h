#pragma once

// The listing of a walk in byte order of its whole paths, as the file index
// keeps it, built from what the walking threads met folder by folder.

#include <string>
#include <vector>

#include "search/file_index.h"

namespace search {

// One folder's files as one walking thread met them: the folder relative to
// the root ("" for the root, "/" between the parts) and the files' names.
// A folder may come in several runs.
struct FolderRun {
    std::string folder;
    std::vector<std::string> names;
};

// Appends every run's paths ("folder/name", or the name alone at the root) to
// `out` sorted byte-wise.
void append_in_path_order(const std::vector<FolderRun>& runs, FileList& out);

}  // namespace search
