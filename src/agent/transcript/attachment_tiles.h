#pragma once

// The pictures and attachments of the transcript's messages and tool calls
// with a card on rest and a preview on click. The chat panel's views, which
// own those cards, install this; without it the transcript draws plain
// pictures and chips.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "agent/records/thread_entry.h"
#include "gui/element.h"
#include "gui/window.h"

namespace agent {

struct AttachmentTiles {
    // A picture under the element id, titled for its card and dialog.
    std::function<gui::Element(gui::Window&, const std::string& id, const std::string& title,
                               const std::filesystem::path& path)>
        picture;
    // A sent message's attachment that is not a picture, by the entry's
    // number and its place among the message's attachments.
    std::function<gui::Element(gui::Window&, std::size_t entry, std::size_t index, const AttachmentSummary& summary)>
        sent_chip;
};

}  // namespace agent
