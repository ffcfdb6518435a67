/*
 * Works out which of a project's three instruction files must change so that one holds the text
 * and the other two import it. The planner first settles the shared file, taking its text from the
 * first other file with instructions of its own, or from a starting text. It then goes through the
 * two importing files, and what it proposes for each depends on whether that file was the source.
 * All of it works on the scan's records and returns proposals with the full new content.
 */
#include "agent/transcript/instruction_plan.h"

#include <fmt/format.h>

#include "base/text.h"

namespace agent {

namespace {

constexpr std::string_view shared_name = "AGENTS.md";
constexpr std::string_view import_line = "@AGENTS.md";
constexpr std::string_view starting_text = "# Agent instructions\n\nHow to build, test and work on this project.\n";

const InstructionFileScan* find(const std::vector<InstructionFileScan>& files, std::string_view name) {
    for (const InstructionFileScan& file : files)
        if (file.name == name) return &file;
    return nullptr;
}

// The import must stand alone on its line, give or take surrounding space and a CRLF ending: "See
// @AGENTS.md" does not count.
bool imports_shared(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (base::trim_unicode_space(line) == import_line) return true;
        start = end + 1;
    }
    return false;
}

// A file that already imports the shared one is no source: copying it would make the shared file
// import itself.
bool has_instructions(const InstructionFileScan* file) {
    return file && file->content && !base::is_blank(*file->content) && !imports_shared(*file->content);
}

}  // namespace

std::vector<InstructionFileChange> plan_instruction_files(const std::vector<InstructionFileScan>& files) {
    std::vector<InstructionFileChange> changes;
    const InstructionFileScan* shared = find(files, shared_name);
    std::optional<std::string> source;
    // A link or any content, even blank, leaves the shared file as it is.
    if (!shared || (!shared->content && !shared->is_link)) {
        // The order decides when both have instructions: CLAUDE.md becomes the source, and
        // GEMINI.md keeps its text below the import line.
        for (std::string_view name : {std::string_view("CLAUDE.md"), std::string_view("GEMINI.md")}) {
            if (const InstructionFileScan* file = find(files, name); has_instructions(file)) {
                source = std::string(name);
                changes.push_back(
                    {fmt::format("create from {}'s instructions", name), *file->content, std::string(shared_name)});
                break;
            }
        }
        if (!source) changes.push_back({"create, to fill in", std::string(starting_text), std::string(shared_name)});
    }
    for (std::string_view name : {std::string_view("CLAUDE.md"), std::string_view("GEMINI.md")}) {
        const InstructionFileScan* file = find(files, name);
        if (file && file->content && imports_shared(*file->content)) continue;
        // A link is left alone, since writing to it could change the file it leads to.
        if (file && file->is_link) continue;
        // Here the shared name leads to this very file, so an import line would make it import
        // itself.
        if (shared && shared->is_link && shared->link_target == name) continue;
        const std::string only_import = fmt::format("{}\n", import_line);
        // The text now goes to the shared file, so keeping it here too would give it twice. With
        // only a CLAUDE.md of "Use tabs", the plan is AGENTS.md with "Use tabs", then CLAUDE.md
        // and GEMINI.md with just the import line.
        if (source == name) {
            changes.push_back(
                {fmt::format("import {} (its instructions move there)", shared_name), only_import, std::string(name)});
        } else if (file && file->content && !base::is_blank(*file->content)) {
            changes.push_back({fmt::format("import {} above its own instructions", shared_name),
                               fmt::format("{}\n\n{}", import_line, *file->content), std::string(name)});
        } else {
            changes.push_back({fmt::format("create, importing {}", shared_name), only_import, std::string(name)});
        }
    }
    return changes;
}

}  // namespace agent
