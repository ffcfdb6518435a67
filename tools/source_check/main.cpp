// Checks the banned calls of the rules folder over the source tree. Run by
// the tests as
//   qm_source_check <rules folder> <source root>
// and, to see every file that makes each rule's call outside its doors,
//   qm_source_check <rules folder> <source root> --list

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "source_check.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string_view(argv[3]) == "--list")) {
        fmt::print(stderr, "Usage: qm_source_check <rules folder> <source root> [--list]\n");
        return 2;
    }
    std::vector<source_check::Rule> rules;
    std::vector<fs::path> rule_files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(argv[1], error))
        if (entry.path().extension() == ".rule") rule_files.push_back(entry.path());
    if (error) {
        fmt::print(stderr, "The rules folder {} cannot be listed.\n", argv[1]);
        return 2;
    }
    std::ranges::sort(rule_files);
    for (const fs::path& file : rule_files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto rule = source_check::read_rule(file.stem().string(), text.str());
        if (!rule) {
            fmt::print(stderr, "{}\n", rule.error().with_causes());
            return 2;
        }
        rules.push_back(std::move(*rule));
    }
    auto files = source_check::read_sources(argv[2]);
    if (!files) {
        fmt::print(stderr, "{}\n", files.error().with_causes());
        return 2;
    }
    if (argc == 4) {
        for (source_check::Rule& rule : rules) {
            rule.allowed.clear();
            std::set<std::string> calling;
            for (const std::string& complaint : source_check::check({rule}, *files))
                calling.insert(complaint.substr(0, complaint.find(':')));
            fmt::print("# {}\n", rule.name);
            for (const std::string& name : calling) fmt::print("allow: {}\n", name);
        }
        return 0;
    }
    const std::vector<std::string> complaints = source_check::check(rules, *files);
    for (const std::string& complaint : complaints) fmt::print(stderr, "{}\n", complaint);
    if (!complaints.empty()) {
        fmt::print(stderr, "{} banned calls or stale list entries; each rule's file in {} says why.\n",
                   complaints.size(), argv[1]);
        return 1;
    }
    fmt::print("{} rules hold over {} files.\n", rules.size(), files->size());
    return 0;
}
