/*
 * Makes the context note of a board chat and the starters for board and studio chats. The note
 * grows piece by piece: the board's file, then what the Boards service knows of selection and hand
 * edits, if that global exists, then the name of a workspace board. Studio starters are derived
 * from two constant tables: studio_presets picks one by media, and studio_starters copies what is
 * shown and leaves the prompt behind.
 */
#include "workspace/app/board_chats.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace workspace {

namespace {

// Ids are distinct within a table but not across the two: "private" has one prompt here and
// another in video_presets, so an id has to be looked up with its media. The size is written out,
// so removing an entry without lowering it would leave a blank preset that turns into a blank
// starter.
constexpr std::array<StudioPreset, 4> picture_presets = {{
    {"docs", "Ready for docs", "Crop, frame and keep it sharp",
     "Make this picture ready for documentation: crop it to what matters, put it in a frame, and keep text sharp. "
     "Show me the result before saving anything."},
    {"private", "Hide private details", "Blur emails, names, tokens",
     "Look for anything private in this picture (emails, names, tokens, keys, phone numbers, faces) and blur it. "
     "Tell me what you hid."},
    {"explain", "Point out what matters", "Arrows, steps and labels",
     "Mark the important parts of this picture with arrows, numbered steps and short labels so a reader can follow "
     "it. Ask me what to point out if it is unclear."},
    {"smaller", "Make it smaller", "Fit an upload limit",
     "Make this picture small enough to upload, under 500 KB unless I say otherwise, keeping it readable. Tell me "
     "the size and what changed."},
}};

// The 50 MB limit stands in both the subtitle and the prompt of "smaller"; change them together,
// or the chat promises one size and asks for another.
constexpr std::array<StudioPreset, 4> video_presets = {{
    {"tighten", "Tighten it", "Cut or speed up the slow parts",
     "Make this recording tighter: find the parts where nothing happens (waiting, loading, typing) and speed them "
     "up or cut them, keeping every step a viewer needs. Tell me what you changed."},
    {"explain", "Explain the steps", "Labels and arrows as it plays",
     "Add short labels and arrows that explain each step as it happens, each shown while it is on screen. Ask me "
     "what to point out if it is unclear."},
    {"private", "Hide private details", "Blur emails, names, tokens",
     "Look through the video for anything private on screen (emails, names, tokens, keys, phone numbers) and blur "
     "it for as long as it shows. Tell me what you hid."},
    {"smaller", "Fit an upload limit", "Under 50 MB for Confluence",
     "Set this video up to export under 50 MB (for Confluence) while staying readable, then tell me the size it "
     "will have. Export only when I say."},
}};

// The text ids of the reported selection; anything else in it is skipped.
std::vector<std::string> selected_ids(const std::optional<base::Json>& selection) {
    // For "ids" holding "n1", 7 and "n2" the result is n1 and n2, in that order. No selection, one
    // that is not an object, or one without the list gives an empty result, which the note words
    // as nothing selected.
    std::vector<std::string> ids;
    if (!selection || !selection->is_object()) return ids;
    const base::Json* listed = base::json_array(*selection, "ids");
    if (!listed) return ids;
    for (const auto& id : *listed)
        if (id.is_string()) ids.push_back(id.get<std::string>());
    return ids;
}

}  // namespace

std::string board_context_note(const BoardChat& board, runtime::App& app) {
    // The path is put together without a look at the disk, so a note can be made before the file
    // exists.
    const std::filesystem::path file = board.folder / "site" / "board.json";
    std::string note = fmt::format(
        "[Quillmarch Whiteboard] The user is working on a whiteboard beside this chat: one file, {}, that lists what "
        "is on the board (notes, shapes, text, sections, arrows, tables). Change the board by editing that file with "
        "your own file tools: the user sees each change at once and can undo it. Read board_guide before your first "
        "change to the board in this chat, and call board_look to see what is on it.",
        file.string());
    // Null when no Boards global was installed; the note then leaves out both selection and hand
    // edits.
    if (const auto* boards = app.try_global<Boards>()) {
        // Either hook of the service may be unset, and calling an empty std::function throws, so
        // each is tested before its call.
        const std::vector<std::string> ids =
            boards->selection ? selected_ids(boards->selection(board.board_id)) : std::vector<std::string>{};
        if (ids.empty())
            note += " Nothing on it is selected.";
        else
            note += fmt::format(
                " Selected on the board: {} (ids in board.json); \"this\" or \"these\" in the user's message means "
                "that.",
                fmt::join(ids, ", "));
        // The call itself clears the mark, so a note that is made and then thrown away loses the
        // news of the hand edit. Make one note for each message that is really sent.
        if (boards->take_hand_edit && boards->take_hand_edit(board.board_id))
            note +=
                " Since your last turn the user changed the board by hand: read board.json again before you "
                "change it.";
    }
    if (board.workspace_board)
        note += fmt::format(" This is the workspace's board `{}`: name it (`board`) when you call board_look.",
                            board.board_id);
    return note;
}

// The second starter changes its id along with its title, so "workspace" and "system" can be told
// apart by whoever handles the choice.
std::vector<ChatStarter> board_starters(bool workspace_board) {
    return {
        {"flow", "Draw a flow", "The steps and decisions of a process"},
        workspace_board ? ChatStarter{"workspace", "Map this workspace", "Its parts, and what talks to what"}
                        : ChatStarter{"system", "Map a system", "Its parts, and what talks to what"},
        {"ideas", "Think it through with me", "Ideas as notes, grouped by theme"},
        {"tidy", "Tidy the board", "Group, line up, name the sections"},
    };
}

// The span points into the constant tables above, so it stays valid for the whole run and the
// caller owns nothing.
std::span<const StudioPreset> studio_presets(StudioMedia media) {
    return media == StudioMedia::Video ? std::span<const StudioPreset>(video_presets)
                                       : std::span<const StudioPreset>(picture_presets);
}

std::vector<ChatStarter> studio_starters(StudioMedia media) {
    std::vector<ChatStarter> starters;
    // The texts are copied into strings, so the starters do not depend on the tables.
    for (const StudioPreset& preset : studio_presets(media))
        starters.push_back({std::string(preset.id), std::string(preset.title), std::string(preset.subtitle)});
    return starters;
}

}  // namespace workspace
