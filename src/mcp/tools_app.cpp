// The tools on the program's own services: listening ports and run
// configurations, themes, the user's to-dos and the offline utilities.

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "mcp/catalogue.h"
#include "mcp/schema.h"

namespace mcp {

using base::Json;
using namespace schema;

namespace {

// True only for a member that is the JSON boolean true. A missing key, null, the number 1 and the
// string "true" all give false, as does a value that is not an object, so callers can pass any
// answer unchecked. get<bool>() is reached only once the type is known to be right.
bool is_true(const Json& value, std::string_view key) {
    if (!value.is_object()) return false;
    auto it = value.find(std::string(key));
    return it != value.end() && it->is_boolean() && it->get<bool>();
}

// Tells a member that is there as a string from one that is missing, null or of another type. An
// empty string counts as there, so a port whose cwd is "" still gets its " in " suffix.
bool has_string(const Json& value, std::string_view key) {
    if (!value.is_object()) return false;
    auto it = value.find(std::string(key));
    return it != value.end() && it->is_string();
}

// Joins with a newline between lines and none after the last: "a" and "b" give two lines and no
// blank third. The fallback depends on the number of lines, not on their content, so a single
// empty line gives an empty text and not when_empty. The vector is taken by value; callers build
// it and move it in.
std::string lines_or(std::vector<std::string> lines, std::string_view when_empty) {
    if (lines.empty()) return std::string(when_empty);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// One line per port, for example ":3000 node (pid 412) in /work/web". The folder part is left out
// when cwd is missing, null or not a string. Port and pid are read with json_member_text and not
// string_member, because they are not expected to be strings.
std::string ports_list_result(const Json& answer) {
    std::vector<std::string> lines;
    // array_member gives a pointer that is tested before use. An answer with no ports array
    // therefore skips the loop and reads the same as one with an empty array.
    if (const Json* ports = array_member(answer, "ports"))
        for (const Json& port : *ports)
            lines.push_back(":" + json_member_text(port, "port") + " " + string_member(port, "process") + " (pid " +
                            json_member_text(port, "pid") + ")" +
                            (has_string(port, "cwd") ? " in " + string_member(port, "cwd") : std::string()));
    return lines_or(std::move(lines), "Nothing is listening.");
}

// A configuration reads like "dev: `npm run dev` in web (added)". The folder and the mark are
// independent of each other, and a configuration without an added member is shown like one found
// in the project. That mark matters to the reader, since run_remove is described as working on
// added ones alone.
std::string run_list_result(const Json& answer) {
    std::vector<std::string> lines;
    if (const Json* configs = array_member(answer, "configs"))
        for (const Json& config : *configs)
            lines.push_back(string_member(config, "name") + ": `" + string_member(config, "command") + "`" +
                            (has_string(config, "folder") ? " in " + string_member(config, "folder") : std::string()) +
                            (is_true(config, "added") ? " (added)" : ""));
    return lines_or(std::move(lines), "This workspace has no run configurations yet.");
}

// The answer's replaced flag picks the verb, so a client that does not send it gets "Added". The
// conditional is wrapped in std::string because both branches are character pointers, and a
// pointer cannot be joined to the literal after it with +.
std::string run_add_result(const Json& answer) {
    return std::string(is_true(answer, "replaced") ? "Changed" : "Added") + " \u201c" + string_member(answer, "name") +
           "\u201d in the Run tab: `" + string_member(answer, "command") + "`. The user starts it there.";
}

// The name comes from the answer and not from the call's arguments: a result function is handed
// the answer alone, so whatever its sentence needs has to be in there.
std::string run_remove_result(const Json& answer) {
    return "Removed \u201c" + string_member(answer, "name") + "\u201d from the Run tab.";
}

std::string todo_add_result(const Json& answer) {
    // The order of the three tests matters: at() is reached only when the answer is an object that
    // holds the key. A null remind_at means no reminder, while any other value counts as one,
    // whatever its type.
    bool reminder = answer.is_object() && answer.contains("remind_at") && !answer.at("remind_at").is_null();
    return std::string(reminder ? "Added to the user's to-dos, with a reminder: " : "Added to the user's to-dos: ") +
           string_member(answer, "text");
}

// Draws each to-do as a checkbox line, "[x] Pay rent" when done and "[ ] Call back" when not.
// Since is_true is strict, a to-do with a missing or non-boolean done member is shown as open.
std::string todo_list_result(const Json& answer) {
    std::vector<std::string> lines;
    if (const Json* todos = array_member(answer, "todos"))
        for (const Json& todo : *todos)
            lines.push_back(std::string("[") + (is_true(todo, "done") ? "x" : " ") + "] " +
                            string_member(todo, "text"));
    return lines_or(std::move(lines), "The user has no to-dos.");
}

// Each line starts with the id, because that is what util_run takes, and ends with the mode names,
// for example "json (JSON): text. Modes: format, minify". The modes keep the order of the answer,
// which counts: util_run's description calls the first one the default.
std::string util_list_result(const Json& answer) {
    std::vector<std::string> lines;
    if (const Json* utilities = array_member(answer, "utilities"))
        for (const Json& utility : *utilities)
            lines.push_back(string_member(utility, "id") + " (" + string_member(utility, "name") + "): " +
                            string_member(utility, "input") + ". Modes: " + joined_strings(utility, "modes", ", "));
    // An empty list gives an empty text here, where the lists of ports, run configurations and
    // to-dos say a sentence instead.
    return lines_or(std::move(lines), "");
}

// No label, quotes or closing remark is put around the output, so the text that reaches the agent
// can be used as it is.
std::string util_run_result(const Json& answer) { return string_member(answer, "output"); }

// Shared by theme_save, theme_use and theme_delete, so a property added here shows up in all
// three. theme_import has its own schema, because there the name may be left out.
Json theme_name_schema() { return required_first(names({"name"}), props({{"name", type_only("string")}})); }

// Each entry gives, in this order, the tool's name, the description the agent reads, the function
// that builds the input schema, how the call is made, and the function that turns the answer into
// text. The schema is passed as a function, so the table itself builds no JSON. The count in the
// type is written by hand and has to be changed with the entries: one entry too many does not
// compile.
const std::array<ToolDef, 4> runs = {{
    {"ports_list",
     "List local TCP ports that servers are listening on, with the process, pid and its working directory. Useful to "
     "find the dev server to open with browser_open.",
     no_arguments_schema, QM_MCP_PROJECT("runs.ports"), ports_list_result},
    {"run_list",
     "List this workspace's run configurations: those Quillmarch found in the project (package.json scripts, cargo, "
     "Gradle, Makefile targets\u2026) and those added. Look here before adding one.",
     no_arguments_schema, QM_MCP_PROJECT("runs.configs"), run_list_result},
    {"run_add",
     "Add a run configuration to this workspace's Run tab: a name and the command it runs. Use it when the user asks "
     "for a run configuration, or for a way to start, build or check something with one click. The user starts it "
     "with the Run tab's button, in a terminal of the workspace: you do not start it (run a command in your own "
     "shell when you need its result). The command is one line and runs in the project folder, or in `folder` (a "
     "folder of the project, said from the project). One of the same name is replaced, which is how a configuration "
     "is changed. Those Quillmarch finds in the project are listed already: see run_list first.",
     [] {
         // A required name must be spelled exactly like its key in props, as the two lists are
         // separate strings that the compiler does not tie together. The folder is optional and
         // its default is told in words alone.
         return required_first(
             names({"name", "command"}),
             props({
                 {"name", Prop("string").about("What the button says, like \"Dev server\" or \"Seed the database\".")},
                 {"command", Prop("string").about("The command, as typed in a terminal: one line.")},
                 {"folder", Prop("string").about(
                                "A folder of the project to run it in, like \"web\". Left out: the project folder.")},
             }));
     },
     QM_MCP_PROJECT("runs.add"), run_add_result},
    {"run_remove",
     "Remove a run configuration that was added to this workspace (by name). Those found in the project's own files "
     "are not removed here: they come from those files.",
     [] {
         // The name to give is the part before the colon in a line of run_list_result.
         return required_first(
             names({"name"}),
             props({{"name", Prop("string").about("The configuration's name, as run_list says it.")}}));
     },
     QM_MCP_PROJECT("runs.remove"), run_remove_result},
}};

// The tools form a small state machine. theme_preview may be called many times and its changes add
// up; theme_save keeps the result, while theme_discard and theme_use drop it. All entries use
// answer_text, so no wording for themes is made in this table.
const std::array<ToolDef, 8> themes = {{
    {"theme_get",
     "The theme Quillmarch shows now (a preview being designed, else the chosen theme) as JSON: its name, mode "
     "(light or dark), every color token (null: not set, a default applies) and the editor colors, with a guide to "
     "where each part of Quillmarch takes its colors from. Read it before changing a theme.",
     no_arguments_schema, QM_MCP_EMPTY("theme.get"), answer_text},
    {"theme_preview",
     "Changes how Quillmarch looks, live: the user sees each change at once while you talk. Give only what changes, "
     "as part of a theme: {\"colors\": {\"sidebar.background\": \"#1b1d2a\", ...}, \"highlight\": "
     "{\"editor.background\": \"#...\", \"syntax\": {\"keyword\": {\"color\": \"#...\"}}}, \"terminal\": {\"red\": "
     "\"#...\"}, \"mode\": \"dark\"}. Changes add up over calls, on top of the theme shown; `from` starts again from "
     "another theme (by name, see theme_list). Colors are #rrggbb or #rrggbbaa. Keep text readable (enough contrast "
     "with what it sits on), change related tokens together (sidebar, title bar, status bar and tab bar are one "
     "frame), and ask the user how it looks. Nothing is kept until theme_save; theme_discard drops it.",
     [] {
         // Neither property is required: a call may carry changes, a theme to start from, or both.
         // The inside of changes is not declared, so a misspelled color token is not caught by the
         // schema; the format is taught by the description's example.
         return object_schema(props({
             {"changes",
              Prop("object").about("Part of a theme: colors, highlight (editor colors, with syntax), mode.")},
             {"from", Prop("string").about("Start from this theme instead of the one shown.")},
         }));
     },
     QM_MCP_UNCHANGED("theme.preview"), answer_text},
    {"theme_save",
     "Saves the theme being previewed as one of the user's themes, named `name`, and makes it the theme Quillmarch "
     "uses. Ask the user for a name if they did not give one. Saving again under the same name updates it.",
     theme_name_schema, QM_MCP_UNCHANGED("theme.save"), answer_text},
    {"theme_discard", "Drops the theme being previewed: Quillmarch looks as before the preview.", no_arguments_schema,
     QM_MCP_EMPTY("theme.discard"), answer_text},
    {"theme_list", "The themes to choose from: Quillmarch's own and the user's, with their modes and which is in use.",
     no_arguments_schema, QM_MCP_EMPTY("theme.list"), answer_text},
    {"theme_use",
     "Makes Quillmarch use the theme `name` (from theme_list), or `system` to follow the system's light or dark mode. "
     "Drops a preview.",
     theme_name_schema, QM_MCP_UNCHANGED("theme.use"), answer_text},
    {"theme_import",
     "Imports a VS Code color theme: give the theme file's JSON as `text` (fetch it first when the user gives a link, "
     "e.g. the raw file of a theme on GitHub; comments and trailing commas are fine). Its colors, code colors and "
     "terminal colors become one of the user's themes, saved and in use; `name` names it (else the theme's own "
     "name).",
     [] {
         // Only the theme's text is required. Without a name the theme's own is used, which is why
         // theme_name_schema does not fit here.
         return required_first(names({"text"}), props({{"text", type_only("string")}, {"name", type_only("string")}}));
     },
     QM_MCP_UNCHANGED("theme.import"), answer_text},
    {"theme_delete", "Deletes one of the user's own themes (never Quillmarch's). Only when the user asks for it.",
     theme_name_schema, QM_MCP_UNCHANGED("theme.delete"), answer_text},
}};

const std::array<ToolDef, 2> todos = {{
    {"todo_add",
     "Leave the user a to-do in Quillmarch's inbox, for something only they can do: sign in somewhere, decide "
     "something, check a page, reply to someone. With remind_in_minutes, Quillmarch reminds them then. Do not use it "
     "for your own work steps.",
     [] {
         return required_first(
             names({"text"}),
             props({{"text", Prop("string").about("What to do, in one line (at most 4000 bytes).")},
                    {"remind_in_minutes", Prop("integer").about("Remind the user after this many minutes.")},
                    {"all_workspaces", Prop("boolean").about("Show it in every workspace, not just this one.")}}));
     },
     QM_MCP_PROJECT("todo.add"), todo_add_result},
    {"todo_list", "List the user's to-dos in Quillmarch for this workspace (and the ones for all workspaces).",
     no_arguments_schema, QM_MCP_PROJECT("todo.list"), todo_list_result},
}};

const std::array<ToolDef, 2> utils = {{
    {"util_list",
     "List Quillmarch's offline utilities: JSON/YAML/TOML/XML/CSV conversion, Base64/URL/hex/HTML encoding, JWT "
     "decoding and HS256/384/512 checks, X.509 certificates, QR codes, hashes and HMAC, UUIDs (v4, v7) and ULIDs, "
     "passwords and keys, Unix times, cron lines in words, regex (with look-around), text diff, text cases and hidden "
     "characters, colors with contrast, Markdown to HTML, number bases, IP networks (CIDR), read-only SQLite queries. "
     "Each has an id and modes for util_run.",
     no_arguments_schema, QM_MCP_UNCHANGED("util.list"), util_list_result},
    {"util_run",
     "Run one of Quillmarch's offline utilities (see util_list) on some text, e.g. decode a JWT, format JSON, explain "
     "a cron line, or query a SQLite file of this workspace read-only.",
     [] {
         // Both id and mode are plain strings without a list of allowed values, because the modes
         // differ from utility to utility; util_list is the source for both. The second input is
         // optional, as just some utilities take one.
         return required_first(
             names({"id", "text"}),
             props({
                 {"id", Prop("string").about("The utility, e.g. jwt, json, cron, sqlite.")},
                 {"text", Prop("string").about("The main input.")},
                 {"second",
                  Prop("string").about(
                      "The second input for utilities that take one (diff, hmac key, regex text, SQL query).")},
                 {"mode", Prop("string").about("A mode's name from util_list; default the first.")},
             }));
     },
     QM_MCP_PROJECT("util.run"), util_run_result},
}};

}  // namespace

// The span points into an array with static storage, so it stays valid after the call and nothing
// is copied. The same holds for the three functions below.
std::span<const ToolDef> run_tools() { return runs; }
std::span<const ToolDef> theme_tools() { return themes; }
std::span<const ToolDef> todo_tools() { return todos; }
std::span<const ToolDef> util_tools() { return utils; }

}  // namespace mcp
