// The tools on what the user makes in a workspace beside the code:
// whiteboards, slide decks and the pictures and videos open in the studio.

#include <array>

#include "mcp/catalogue.h"
#include "mcp/schema.h"

namespace mcp {

using base::Json;
using namespace schema;

namespace {

// The three tables below share one pattern: every row uses answer_text, so this file shapes no
// replies of its own. The two guide rows use QM_MCP_EMPTY and the others QM_MCP_PROJECT. For
// boards the order is create, guide, write the file, look, and each description points to the next
// step. The array size is set by hand and must follow the number of rows.
const std::array<ToolDef, 4> boards = {{
    {"board_create",
     "Makes a Quillmarch whiteboard for this workspace, when the user asks to draw, map or sketch something about "
     "what is here: a flowchart, an architecture or system diagram, a map of the code, a plan on notes. The board is "
     "kept with the user's artifacts (not in the workspace) and shows beside this chat while you draw; the answer "
     "says where its file is. Then read board_guide once, write the board's file, and call board_look. Use this, "
     "not artifact_publish and not a picture or a Mermaid block: the user can then move things, add to it by hand "
     "and pin notes for you. Not in a board's own chat, which has its board.",
     [] {
         // required_last takes the properties first and the required names second, the reverse of
         // required_first, so swapping one helper for the other means swapping the arguments too.
         // The title is the only argument and has to be given.
         return required_last(props({{"title", Prop("string").about("What the board is called.")}}), names({"title"}));
     },
     QM_MCP_PROJECT("board.create"), answer_text},
    {"board_list",
     "The whiteboards of this workspace (made with board_create), each with its id, title and where its file is; "
     "the first is the one board_look shows unless `board` names another.",
     no_arguments_schema, QM_MCP_PROJECT("board.list"), answer_text},
    {"board_guide",
     "How a Quillmarch whiteboard is written: its one file (board.json), the kinds of things on a board (notes, "
     "shapes, text, sections, arrows tied to what they join, tables, stickers, pictures), their fields and colours, "
     "and how to lay out a flow, a map or a plan so that it reads well. Read it once before your first change to a "
     "board in a chat.",
     no_arguments_schema, QM_MCP_EMPTY("board.guide"), answer_text},
    {"board_look",
     "What is on this chat's whiteboard (the one beside it, or this workspace's): its sections with what lies in "
     "each, what lies loose, what is joined to what (each thing with its id and place), what the user has selected "
     "(\"this\" in their message), and whether they changed the board by hand since you last looked. Call it before "
     "changing a board, and after, to check what you wrote reads as you meant.",
     [] {
         // `board` takes an id or a title in one plain string. It is optional, and the text says
         // which board is meant without it, so that wording has to stay in step with how a board
         // is picked.
         return object_schema(
             props({{"board", Prop("string").about("Which board, by its id or title, when this workspace has several "
                                                   "(board_list shows them). Left out: the board beside this chat, or "
                                                   "the one of this workspace changed last.")}}));
     },
     QM_MCP_PROJECT("board.look"), answer_text},
}};

// Shared by the deck tools that work on an existing deck: look, comments, import and export. It is
// a function, so the value is built when a schema asks for it and does not depend on the order in
// which static objects are set up. No schema requires it, which fits the fallback described in the
// text.
Json deck_property() {
    return Prop("string").about(
        "Which deck, by its id or title, when this workspace has several (deck_list shows them). Left out: the deck "
        "beside this chat, or the one of this workspace changed last.");
}

// Works as the boards do: deck_create makes the deck, deck_guide explains its files, the caller
// writes the slides as files, and deck_look reports what does not fit. The slides themselves never
// pass through these arguments; comments, import and export act on a deck that is already there.
const std::array<ToolDef, 7> decks = {{
    {"deck_create",
     "Makes a Quillmarch Slides deck for this workspace, when the user asks for a presentation, a deck, slides or a "
     "PowerPoint about what is here. The deck is kept with the user's artifacts (not in the workspace) and shows "
     "beside this chat while you write it; the answer says where its files are. Then read deck_guide once, write the "
     "slides as files, and call deck_look. Use this, not artifact_publish and not a script that writes a .pptx: the "
     "user can then change the deck by hand, comment on it, present it and export it to PowerPoint or PDF. Not in a "
     "deck's own chat, which has its deck.",
     [] {
         // The six looks are a closed list in the schema, while the default, paper, is named only
         // in the text. A new look has to be added to the list, and described in the text if its
         // name does not explain it. Only the title is required.
         return required_last(
             props({{"title", Prop("string").about("What the deck is called.")},
                    {"look", Prop("string")
                                 .one_of({"paper", "midnight", "clean", "forest", "bold", "slate"})
                                 .about("The look it starts in (default paper: warm, serif headings). midnight is "
                                        "dark, clean is plain and light. You can rewrite deck.css after.")}}),
             names({"title"}));
     },
     QM_MCP_PROJECT("deck.create"), answer_text},
    {"deck_list",
     "The decks of this workspace (made with deck_create), each with its id, title, number of slides and where its "
     "files are; the first is the one the deck_ tools work on unless `deck` names another.",
     no_arguments_schema, QM_MCP_PROJECT("deck.list"), answer_text},
    {"deck_guide",
     "How a Quillmarch Slides deck is made: its files (deck.json, deck.css, one HTML file a slide), how to write a "
     "slide that fits and that the user can change by hand, the deck's look and what it offers, charts, shapes, "
     "pictures, and how to work on a deck with the user. Read it once before your first change to a deck in a chat.",
     no_arguments_schema, QM_MCP_EMPTY("deck.guide"), answer_text},
    {"deck_look",
     "Shows this chat's deck (the one beside it, or this workspace's) as it is drawn: every slide with its file and "
     "heading, what does not fit or cannot be read on each (text running off the slide or cut off in its box, text "
     "too small or too faint, a picture that did not load), the slide on the stage and what the user has selected, "
     "and the open comments. Call it after changing slides, and fix what it finds before you answer. `render` "
     "attaches pictures of slides (numbers from 1, files, or \"all\"; 8 at most a call): look at a slide whose "
     "layout you are unsure of.",
     [] {
         // `render` takes any type because its forms differ: 3, "slides/cover.html", [1, 2] and
         // "all" are all meant to be accepted, and a single declared type would shut some of them
         // out. The limit of 8 pictures stands in the description alone, so the schema lets a
         // longer list through.
         return object_schema(props({{"render", Prop::any().about("Slides to attach pictures of: a number, a file "
                                                                  "(slides/cover.html), a list of them, or \"all\".")},
                                     {"deck", deck_property()}}));
     },
     QM_MCP_PROJECT("deck.look"), answer_text},
    {"deck_comments",
     "The user's comments on this chat's deck (the one beside it, or this workspace's). `op` \"list\" (the default) "
     "shows the open ones, each with its id, slide and the element it is about (its data-id); \"reply\" answers one "
     "(`id`, `text`); \"resolve\" marks it done, with `text` as the answer. After making what a comment asks for, "
     "resolve it with a sentence saying what you changed.",
     [] {
         // Nothing is required, because what is needed depends on `op`: an empty object lists the
         // open comments, while a reply needs `id` and `text`. Closing one looks like {"op":
         // "resolve", "id": "c3", "text": "Shortened the title."}. The schema cannot express that
         // link, so the tool's description explains it.
         return object_schema(props({{"op", Prop("string").one_of({"list", "reply", "resolve"})},
                                     {"id", Prop("string").about("The comment (c3).")},
                                     {"text", Prop("string").about("What you answer.")},
                                     {"deck", deck_property()}}));
     },
     QM_MCP_PROJECT("deck.comments"), answer_text},
    {"deck_import",
     "Turns a PowerPoint file (.pptx) into slides of this chat's deck (the one beside it, or this workspace's), after "
     "the ones it has: text as text (each box at the place it had), pictures into media/, tables as tables, charts "
     "as charts with their numbers, speaker notes kept. Animations, SmartArt, video and the file's template are left "
     "out (the answer says what was). `path` is the file (one the user gave you; relative paths are from the deck's "
     "folder, where references/ is); only files inside this workspace's folders or the deck's own are read. In an "
     "empty deck the deck takes the file's size, colours and fonts; `look: "
     "true` does so in any deck. Then call deck_look and tidy the slides.",
     [] {
         // `look` is a boolean here, though in deck_create the same name takes the name of a
         // style. Its default is not a fixed value but depends on whether the deck already has
         // slides, which is why it is given in words. `path` is the one required argument.
         return required_last(props({{"path", Prop("string").about("The .pptx file.")},
                                     {"look", Prop("boolean").about("Take the file's size, colours and fonts as the "
                                                                    "deck's look (default: only in a deck without "
                                                                    "slides).")},
                                     {"deck", deck_property()}}),
                              names({"path"}));
     },
     QM_MCP_PROJECT("deck.import"), answer_text},
    {"deck_export",
     "Writes this chat's deck (the one beside it, or this workspace's) into its exports folder: `format` \"pdf\" (a "
     "page a slide, as drawn), \"pptx\" (PowerPoint: text, tables and charts stay editable; set in the deck's fonts), "
     "\"pptx-basic\" (the same in fonts every computer has), \"html\" (one web page that needs nothing beside it) or "
     "\"png\" (a picture of `slide`, a number or a file; the first without). Never writes over a file. Only when the "
     "user asks.",
     [] {
         // `slide` matters only for png and may be a number or a file name, hence the open type:
         // {"format": "png", "slide": 2} pictures the second slide. The schema does not tie it to
         // the format. The five formats appear both in this list and in the description, and the
         // two have to agree.
         return required_last(props({{"format", Prop("string").one_of({"pdf", "pptx", "pptx-basic", "html", "png"})},
                                     {"slide", Prop::any().about("For png: the slide, by number (from 1) or file.")},
                                     {"deck", deck_property()}}),
                              names({"format"}));
     },
     QM_MCP_PROJECT("deck.export"), answer_text},
}};

// The studio counterpart of deck_property, used by get, edit, undo and export. The fallback
// differs: without it the file the user used last is meant, not something beside the chat. It is
// optional in each of those schemas.
Json file_property() {
    return Prop("string").about("The file's path or name, when several are open (else the one the user used last).");
}

// One set of tools serves pictures and videos alike, so the schemas hold the arguments of both,
// and the texts say which kind each belongs to. studio_get is meant to come first, because
// studio_edit needs what it shows: positions in pixels of the original, mark ids and source times.
const std::array<ToolDef, 5> studio = {{
    {"studio_get",
     "Shows the picture or video the user is editing in Quillmarch Studio, with a guide to positions, times and "
     "marks. A picture: an image of it (the result, or with view \"original\" the original as turned, to place marks "
     "and crops on), its sizes, the edit so far (crop, colors, marks with their ids, size, frame) and how it saves. A "
     "video: its length, size and frame rate, the parts kept (and where they land in the result), its marks and when "
     "they show, and frames of the result at the source times in `at` (up to 6; else four across it). Look before "
     "changing it, and after, to check.",
     [] {
         // The limits of `max_side` differ by kind, so they are given in words and the schema asks
         // only for an integer: 2000 is within the range for a picture but above the 1600 of a
         // video. `at` holds numbers, not integers, so a time such as 2.5 seconds can be asked
         // for. Its limit of 6 is also only in the text.
         return object_schema(props({
             {"view", Prop("string").one_of({"result", "original"}).about("What the images show (default result).")},
             {"max_side", Prop("integer").about("The longest side of each image in pixels (a picture 256-2048, "
                                                "default 1280; a video 256-1600, default 768).")},
             {"at",
              Prop("array").items(type_only("number")).about("A video: the source times (seconds) to see frames at.")},
             {"file", file_property()},
         }));
     },
     QM_MCP_PROJECT("studio.get"), answer_text},
    {"studio_edit",
     "Changes the picture or video open in Studio; the user sees each change at once and can undo it. Positions are "
     "pixels of the original (see studio_get). Marks (`add`, `update` by id with only what changes, `remove` ids or "
     "\"all\"): rect, ellipse, arrow, line, pen, text (align left, center or right), step, highlight, blur, pixelate, "
     "spotlight; on a video each also has `start` and `end` (source seconds) and `fade`. A picture also takes `set` "
     "(crop, adjust, resize, frame; null removes), `transform` (rotate_left, rotate_right, flip_horizontal, "
     "flip_vertical), `export` (format, quality, max_kb, palette). A video also takes `cut` [{from, to}], `trim` "
     "{from, to}, `speed` [{from, to, speed}] (sped-up parts are silent), `split` [t], `reset_timeline`, `set` (crop, "
     "resize, mute), `export` (format mp4/hevc/gif/webm, max_mb, fps, gif_width). `reset` goes back to the original. "
     "Example: {\"add\": [{\"type\": \"arrow\", \"from\": [100, 80], \"to\": [240, 160]}, {\"type\": \"blur\", \"x\": "
     "400, \"y\": 30, \"width\": 220, \"height\": 28}], \"set\": {\"frame\": {\"padding\": 48}}}.",
     [] {
         // Every field is optional and several may go in one call, such as an added mark together
         // with a new frame. `set`, `export` and the marks are declared as plain objects with
         // their fields listed in the text, so the schema does not catch a misspelt field, and
         // {"set": {"crop": null}} fits it, which the description gives as the way to remove
         // something. `transform` is stricter: its items must be one of four names. `remove` is
         // open because it takes either ids or the word "all".
         return object_schema(props({
             {"set", Prop("object").about("crop {x, y, width, height}, adjust {brightness, contrast, saturation, "
                                          "grayscale, invert, blur, sharpen}, resize {width, height}, frame {padding, "
                                          "background, radius, shadow}.")},
             {"transform", Prop("array").items(Prop("string").one_of(
                               {"rotate_left", "rotate_right", "flip_horizontal", "flip_vertical"}))},
             {"add", Prop("array").items(type_only("object")).about("Marks, each with a type.")},
             {"update", Prop("array").items(type_only("object")).about("Each {id, \u2026only what changes}.")},
             {"remove", Prop::any().about("Mark ids, or \"all\".")},
             {"export", Prop("object").about("A picture: format (png, jpeg, webp, gif, bmp, tiff, ico), quality (JPEG "
                                             "1-100), max_kb, palette. A video: format (mp4, hevc, gif, webm), max_mb, "
                                             "fps, gif_width.")},
             {"cut", Prop("array").items(type_only("object")).about("A video: [{from, to}] source seconds to remove.")},
             {"trim", Prop("object").about("A video: {from, to}, the source seconds to keep.")},
             {"speed", Prop("array").items(type_only("object")).about("A video: [{from, to, speed}].")},
             {"split", Prop("array").items(type_only("number"))},
             {"reset_timeline", type_only("boolean")},
             {"reset", type_only("boolean")},
             {"file", file_property()},
         }));
     },
     QM_MCP_PROJECT("studio.edit"), answer_text},
    {"studio_undo", "Undoes the last change in Studio (or redoes it, with redo: true).",
     [] {
         // One tool covers both directions: without `redo` it steps back, and with redo: true it
         // steps forward again.
         return object_schema(props({{"redo", type_only("boolean")}, {"file", file_property()}}));
     },
     QM_MCP_PROJECT("studio.undo"), answer_text},
    {"studio_list", "The pictures and videos open in Quillmarch Studio for this workspace.", no_arguments_schema,
     QM_MCP_PROJECT("studio.list"), answer_text},
    {"studio_export",
     "Saves what is open in Studio as a new file, as its export settings say (the format follows the path's "
     "extension). `path` is relative to the file's folder and must stay inside that folder or one of the "
     "workspace's folders (anywhere else is refused; the user can save elsewhere with Export); an existing file is "
     "replaced only with overwrite: true. A picture can be written over its original with replace_original: true, "
     "only when the user asked; a video never is. A video's export can take a while; the user sees its progress.",
     [] {
         // `path` is not required by the schema; the description also offers replace_original:
         // true, which concerns the original itself. That flag and `overwrite` are separate
         // permissions: `overwrite` is for another existing file at `path`, `replace_original` for
         // the picture being edited. Where a path may lead is stated in the description and cannot
         // be read from the schema.
         return object_schema(props({{"path", type_only("string")},
                                     {"overwrite", type_only("boolean")},
                                     {"replace_original", type_only("boolean")},
                                     {"file", file_property()}}));
     },
     QM_MCP_PROJECT("studio.export"), answer_text},
}};

}  // namespace

// The three tables have different sizes and so different array types; returning spans gives
// callers one type for all of them. Each span refers to a static array, so nothing is copied and
// nobody has to free it. A new group of tools needs its own table and a function like these.
std::span<const ToolDef> board_tools() { return boards; }
std::span<const ToolDef> deck_tools() { return decks; }
std::span<const ToolDef> studio_tools() { return studio; }

}  // namespace mcp
