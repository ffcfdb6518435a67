#pragma once

// One item of a diff list: a section of a file's card as the kit cut it,
// drawn when a virtual list asks for it. The stash, the open commit and the
// branch comparison draw their changes with it, each under its own id
// prefix, so a change of thousands of lines draws only what shows.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "gui/window.h"
#include "kit/diff/patch_sections.h"
#include "runtime/app.h"

namespace repo_views {

// What a view adds at the end of a file's header, by the file's index.
using FileHeaderExtra = std::function<gui::Element(std::size_t file, gui::Window& window, runtime::App& app)>;

// An index past the sections gives an empty element. The card of the list's
// last file keeps no room under it.
gui::Element render_diff_list_item(const std::vector<kit::PatchSection>& sections, std::string_view prefix,
                                   std::size_t index, gui::Window& window, runtime::App& app,
                                   const FileHeaderExtra& extra = {});

}  // namespace repo_views
