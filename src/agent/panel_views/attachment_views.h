#pragma once

// Looking into an attachment without leaving the chat: the card a chip or a
// picture tile shows while the pointer rests on it, the dialog a click opens
// with the whole content, the transcript's picture tiles and the chips of a
// sent message's attachments.

#include <cstddef>
#include <filesystem>
#include <string>

#include "agent/panel/attachment_preview.h"
#include "agent/records/thread_entry.h"
#include "gui/element.h"
#include "gui/window.h"

namespace agent {

// The hover card's content ("attachment-card"): the picture, up to 24 lines
// of the text or file, or what kept the file from being read.
gui::Element attachment_card(gui::Window& window, const std::string& title, const PreviewLoader& loader);
// Opens the dialog for a fresh preview of the loader; nothing for Nothing.
void open_attachment_preview(gui::Window& window, const std::string& title, const PreviewLoader& loader);
void open_attachment_dialog(gui::Window& window, const std::string& title, AttachmentPreview preview);
// The chip (or tile) as the trigger of its card, "<chip id>-hover".
gui::Element with_attachment_card(gui::Window& window, gui::Element chip, const std::string& chip_id,
                                  const std::string& title, PreviewLoader loader);
PreviewLoader fixed_preview(AttachmentPreview preview);

// A picture of a tool call or of a sent message, 6 rem high.
gui::Element picture_tile(gui::Window& window, const std::string& id, const std::string& title,
                          const std::filesystem::path& path);
// A sent message's attachment that is not a picture: "sent-attachment-<entry>-<index>".
gui::Element sent_attachment_chip(gui::Window& window, std::size_t entry, std::size_t index,
                                  const AttachmentSummary& summary);

}  // namespace agent
