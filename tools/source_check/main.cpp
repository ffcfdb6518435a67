// Checks the banned calls of the rules folder over the source tree. Run by
// the tests as
//   qm_source_check <rules folder> <source root> [--sources <more source root>]...
//   qm_source_check <rules folder> <source root> --objects <build's object folder>...
// the first over the text (the program's, the benchmarks'), the second over
// the symbols the objects name.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "objects.h"
#include "source_check.h"

namespace fs = std::filesystem;

namespace {

// Turns the command line into one of two checks and its outcome into an exit code: 0 when the
// rules hold, 1 when there are complaints, 2 when the arguments, the rules or the input cannot be
// used. Both modes first parse the folder's .rule files; the text mode then gathers the files of
// its roots and checks them together, while the object mode hands over to a scan with the symbol
// rules. Complaints and errors go to stderr, the summary of a passing run to stdout.
std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the process's exit code. The first folder that fails to scan ends the run with 2, so
// complaints are printed only once every folder has been read.
int check_objects(const fs::path& rules_folder, const fs::path& source_root, const std::vector<fs::path>& folders) {
    auto rules = source_check::read_symbol_rules(rules_folder);
    if (!rules) {
        fmt::print(stderr, "{}\n", rules.error().with_causes());
        return 2;
    }
    source_check::ObjectScan scan;
    for (const fs::path& objects : folders) {
        auto one = source_check::scan_objects(*rules, objects, source_root);
        if (!one) {
            fmt::print(stderr, "{}\n", one.error().with_causes());
            return 2;
        }
        // Each scan comes sorted within its own folder; appending keeps the folders in command
        // line order.
        scan.uses.insert(scan.uses.end(), one->uses.begin(), one->uses.end());
        scan.objects += one->objects;
    }
    const std::vector<std::string> complaints = source_check::check_uses(*rules, scan);
    for (const std::string& complaint : complaints) fmt::print(stderr, "{}\n", complaint);
    if (!complaints.empty()) {
        fmt::print(stderr, "{} banned symbols outside their doors; each rule's files in {} say why.\n",
                   complaints.size(), rules_folder.string());
        return 1;
    }
    fmt::print("{} symbol rules hold over {} objects.\n", rules->size(), scan.objects);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Leaves out the program's name, so args[0] is argv[1], the rules folder, and args[1] is the
    // source root.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // Each `--objects` names a folder of the build's objects (the program's,
    // the benchmarks'), each `--sources` another tree of text to read.
    std::vector<fs::path> folders;
    std::vector<fs::path> roots;
    if (args.size() >= 2) roots.emplace_back(args[1]);
    bool well_formed = args.size() >= 2;
    // Options come in pairs from index 2. With three arguments, i + 1 is 3 and not below the size,
    // so a flag without its folder leads to the usage text.
    for (std::size_t i = 2; well_formed && i < args.size(); i += 2) {
        well_formed = i + 1 < args.size() && (args[i] == "--objects" || args[i] == "--sources");
        if (well_formed) (args[i] == "--objects" ? folders : roots).emplace_back(args[i + 1]);
    }
    const bool objects = !folders.empty();
    // An object scan resolves names against a single source root, so it cannot be combined with
    // further text roots.
    if (!well_formed || (objects && roots.size() > 1)) {
        fmt::print(stderr,
                   "Usage: qm_source_check <rules folder> <source root> [--sources <source root>]...\n"
                   "       qm_source_check <rules folder> <source root> [--objects <object folder>]...\n");
        return 2;
    }
    std::vector<source_check::Rule> rules;
    std::vector<fs::path> rule_files;
    std::error_code error;
    // A folder that cannot be opened sets the error and gives an empty loop, hence the test after
    // it.
    for (const auto& entry : fs::directory_iterator(argv[1], error)) {
        if (entry.path().extension() == ".rule") rule_files.push_back(entry.path());
    }
    if (error) {
        fmt::print(stderr, "The rules folder {} cannot be listed.\n", argv[1]);
        return 2;
    }
    // Directory order is unspecified; sorting keeps the rules' order, and which broken rule is
    // told first, the same between runs.
    std::ranges::sort(rule_files);
    for (const fs::path& file : rule_files) {
        auto rule = source_check::read_rule(file.stem().string(), text_of(file));
        if (!rule) {
            fmt::print(stderr, "{}\n", rule.error().with_causes());
            return 2;
        }
        rules.push_back(std::move(*rule));
    }
    // Comes after the .rule files are parsed, so a malformed one ends an object run with 2 as
    // well.
    if (objects) return check_objects(argv[1], argv[2], folders);
    std::vector<source_check::SourceFile> read;
    for (const fs::path& root : roots) {
        auto one = source_check::read_sources(root);
        if (!one) {
            fmt::print(stderr, "{}\n", one.error().with_causes());
            return 2;
        }
        std::ranges::move(*one, std::back_inserter(read));
    }
    const std::vector<std::string> complaints = source_check::check(rules, read);
    for (const std::string& complaint : complaints) fmt::print(stderr, "{}\n", complaint);
    if (!complaints.empty()) {
        fmt::print(stderr, "{} banned calls outside their doors; each rule's file in {} says why.\n", complaints.size(),
                   argv[1]);
        return 1;
    }
    fmt::print("{} rules hold over {} files.\n", rules.size(), read.size());
    return 0;
}
