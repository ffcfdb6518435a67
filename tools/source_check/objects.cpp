#include "objects.h"

#include <elf.h>

#include <cxxabi.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "base/text.h"

namespace source_check {

namespace fs = std::filesystem;

namespace {

bool under(std::string_view file, std::string_view door) {
    if (door.ends_with('/')) return file.starts_with(door);
    return file == door || (file.starts_with(door) && file.size() > door.size() && file[door.size()] == '/');
}

// The tests' code, and the benchmarks' fixtures and bare baselines
// (bench/support), which make their own scratch files as the tests do.
bool is_test_file(std::string_view name) {
    return name.find("/tests/") != name.npos || name.find("/test_support/") != name.npos ||
           name.starts_with("bench/support/");
}

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A tool's whole standard output; the tool ends before this returns.
std::optional<std::string> output_of(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

// Source paths as the debug information or the build writes them, named
// from the source root's parent when they lie in the source tree: the
// objects may have been compiled in another checkout of the same tree (a
// shared compiler cache keeps the first one's paths).
class SourceNames {
public:
    // The benchmarks beside the source root are the program's code too,
    // named from the same parent ("bench/gui/x.cpp").
    explicit SourceNames(const fs::path& source_root)
        : base_(source_root.parent_path()), prefixes_{source_root.filename().string() + "/", "bench/"} {}

    std::optional<std::string> name_of(std::string_view path) {
        if (auto known = known_.find(std::string(path)); known != known_.end()) return known->second;
        std::optional<std::string> name;
        const std::string normal = fs::path(path).lexically_normal().generic_string();
        for (const std::string& prefix : prefixes_) {
            for (std::size_t at = normal.find(prefix); !name && at != std::string::npos;
                 at = normal.find(prefix, at + 1)) {
                if (at > 0 && normal[at - 1] != '/') continue;
                const std::string candidate = normal.substr(at);
                std::error_code error;
                if (fs::is_regular_file(base_ / candidate, error)) name = candidate;
            }
        }
        known_.emplace(std::string(path), name);
        return name;
    }

private:
    fs::path base_;
    std::vector<std::string> prefixes_;
    std::unordered_map<std::string, std::optional<std::string>> known_;
};

// The parts of a relocatable ELF object the check reads.
struct Object {
    struct Section {
        std::string name;
        Elf64_Shdr header{};
    };
    struct Symbol {
        std::string name;
        Elf64_Sym entry{};
    };
    struct Relocation {
        std::uint32_t section;  // the section the relocation patches
        std::uint64_t offset;
        std::uint32_t symbol;
    };
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    std::vector<Relocation> relocations;
};

class ObjectReader {
public:
    explicit ObjectReader(const fs::path& path) : in_(path, std::ios::binary), path_(path) {}

    // Sections and symbols; relocations only when asked, for most objects
    // name no banned symbol.
    base::Result<Object> read_symbols() {
        Object object;
        Elf64_Ehdr header{};
        if (!read_at(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
            header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_REL ||
            header.e_shentsize != sizeof(Elf64_Shdr))
            return fail("is no 64-bit relocatable ELF object");
        std::vector<Elf64_Shdr> headers(header.e_shnum);
        if (!read_at(header.e_shoff, headers.data(), headers.size() * sizeof(Elf64_Shdr)))
            return fail("has a section table cut short");
        if (header.e_shstrndx >= headers.size()) return fail("names its sections nowhere");
        const std::string names = bytes_of(headers[header.e_shstrndx]);
        for (const Elf64_Shdr& section : headers)
            object.sections.push_back({section.sh_name < names.size() ? names.c_str() + section.sh_name : "", section});
        for (const Elf64_Shdr& section : headers) {
            if (section.sh_type != SHT_SYMTAB) continue;
            if (section.sh_link >= headers.size()) return fail("has a symbol table without its names");
            const std::string table = bytes_of(section);
            const std::string strings = bytes_of(headers[section.sh_link]);
            for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= table.size(); at += sizeof(Elf64_Sym)) {
                Object::Symbol symbol;
                std::memcpy(&symbol.entry, table.data() + at, sizeof(Elf64_Sym));
                if (symbol.entry.st_name < strings.size()) symbol.name = strings.c_str() + symbol.entry.st_name;
                object.symbols.push_back(std::move(symbol));
            }
        }
        if (!in_) return fail("cannot be read");
        return object;
    }

    base::Result<void> read_relocations(Object& object) {
        for (const Object::Section& section : object.sections) {
            if (section.header.sh_type != SHT_RELA) continue;
            const std::string table = bytes_of(section.header);
            for (std::size_t at = 0; at + sizeof(Elf64_Rela) <= table.size(); at += sizeof(Elf64_Rela)) {
                Elf64_Rela entry{};
                std::memcpy(&entry, table.data() + at, sizeof entry);
                object.relocations.push_back(
                    {section.header.sh_info, entry.r_offset, static_cast<std::uint32_t>(ELF64_R_SYM(entry.r_info))});
            }
        }
        if (!in_) return fail("cannot be read");
        return {};
    }

private:
    base::Error failure(std::string_view what) const {
        return base::Error(CheckErrorKind::Objects, fmt::format("The object {} {}.", path_.string(), what));
    }
    std::unexpected<base::Error> fail(std::string_view what) const { return base::fail(failure(what)); }

    bool read_at(std::uint64_t offset, void* into, std::size_t size) {
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(into), static_cast<std::streamsize>(size));
        return static_cast<bool>(in_);
    }
    std::string bytes_of(const Elf64_Shdr& section) {
        if (section.sh_type == SHT_NOBITS) return {};
        std::string bytes(section.sh_size, '\0');
        if (!read_at(section.sh_offset, bytes.data(), bytes.size())) return {};
        return bytes;
    }

    std::ifstream in_;
    fs::path path_;
};

// Which rules a demangled name matches, asked once a name per thread: an
// undefined symbol against every expression, the object's own copy of an
// inline function against the rules' inline ones alone. `followed` when a
// `symbol` expression matched, whose calls inside a library's inline code
// are followed to where that code is called.
struct Matched {
    std::vector<std::size_t> rules;
    bool followed = false;
};

class Matcher {
public:
    explicit Matcher(const std::vector<SymbolRule>& rules) : rules_(rules) {
        for (const SymbolRule& rule : rules)
            for (const SymbolRule::Inline& one : rule.inline_symbols) words_.push_back(one.word);
    }
    // Whether an own copy's mangled name may be one of an inline rule's.
    bool may_be_inline(std::string_view mangled) const {
        return std::ranges::any_of(words_, [&](const std::string& word) { return mangled.find(word) != mangled.npos; });
    }
    const Matched& rules_of(const std::string& name, bool own_copy) {
        auto [it, added] = (own_copy ? copies_ : undefined_).try_emplace(name);
        if (added)
            for (std::size_t i = 0; i < rules_.size(); ++i) {
                const auto matches = [&](const std::regex& symbol) { return std::regex_match(name, symbol); };
                const bool plain = !own_copy && std::ranges::any_of(rules_[i].symbols, matches);
                const bool inline_one = std::ranges::any_of(
                    rules_[i].inline_symbols, [&](const SymbolRule::Inline& one) { return matches(one.expression); });
                if (plain || inline_one) it->second.rules.push_back(i);
                it->second.followed = it->second.followed || plain;
            }
        return it->second;
    }

private:
    const std::vector<SymbolRule>& rules_;
    std::vector<std::string> words_;
    std::unordered_map<std::string, Matched> undefined_;
    std::unordered_map<std::string, Matched> copies_;
};

// A place in the object: a section and an offset in it.
struct Site {
    std::uint32_t section;
    std::uint64_t offset;
    auto operator<=>(const Site&) const = default;
};

// The source file and line of code offsets, innermost frame of the
// project first: a door's own inline code answers for itself.
struct Place {
    std::string file;
    int line = 0;
};

class LineTable {
public:
    LineTable(const fs::path& object, SourceNames& names) : object_(object), names_(names) {}

    // The places of the offsets of one section, in their order; none for an
    // offset the table does not lead into the source tree.
    std::vector<std::optional<Place>> places(const std::string& section, const std::vector<std::uint64_t>& offsets) {
        std::vector<std::optional<Place>> places(offsets.size());
        std::string command =
            fmt::format("addr2line -a -i -e {} -j {}", shell_quoted(object_.string()), shell_quoted(section));
        for (std::uint64_t offset : offsets) command += fmt::format(" {:#x}", offset);
        const std::optional<std::string> out = output_of(command);
        if (!out) return places;
        std::ptrdiff_t index = -1;
        for (std::string_view line : base::split_lines(*out)) {
            if (line.starts_with("0x")) {
                ++index;
                continue;
            }
            if (index < 0 || static_cast<std::size_t>(index) >= places.size() || places[index]) continue;
            std::string_view where = line.substr(0, line.find(" ("));
            const std::size_t colon = where.rfind(':');
            if (colon == where.npos) continue;
            std::string_view path = where.substr(0, colon);
            // addr2line (binutils 2.40) tells the line table's file 1 as its
            // file 0, the unit's own, which for a unity batch is the batch
            // and not the member the line is in.
            if (fs::path(path).filename().string().ends_with("_cxx.cxx")) path = first_file();
            const std::optional<std::string> file = names_.name_of(path);
            if (!file) continue;
            places[index] = Place{*file, std::atoi(std::string(where.substr(colon + 1)).c_str())};
        }
        return places;
    }

private:
    // File 1 of the line table, as readelf reads it.
    const std::string& first_file() {
        if (first_file_) return *first_file_;
        first_file_.emplace();
        FILE* pipe =
            ::popen(fmt::format("readelf --debug-dump=rawline {}", shell_quoted(object_.string())).c_str(), "r");
        if (!pipe) return *first_file_;
        std::map<std::string, std::string> directories;
        std::string table;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            const std::string_view line = base::trim_unicode_space(buffer);
            if (line.starts_with("The Directory Table")) table = "directories";
            if (line.starts_with("The File Name Table")) table = "files";
            if (line.starts_with("Line Number Statements")) break;
            const std::size_t name_at = line.find("): ");
            if (table.empty() || name_at == line.npos) continue;
            const std::vector<std::string_view> columns = base::split_unicode_space(line.substr(0, line.find('(')));
            const std::string name(line.substr(name_at + 3));
            if (table == "directories" && !columns.empty()) {
                directories[std::string(columns[0])] = name;
            } else if (table == "files" && columns.size() >= 2 && columns[0] == "1") {
                fs::path folder(directories[std::string(columns[1])]);
                if (folder.is_relative()) folder = directories["0"] / folder;
                first_file_ = (folder / name).string();
                break;
            }
        }
        // What is left unread ends the tool with a broken pipe, as asked.
        ::pclose(pipe);
        return *first_file_;
    }

    fs::path object_;
    SourceNames& names_;
    std::optional<std::string> first_file_;
};

// The source files of an object: its own, or the members of its unity batch.
std::vector<std::string> sources_of(const fs::path& object, SourceNames& names) {
    std::vector<std::string> sources;
    const std::string path = object.generic_string();
    const std::size_t dir = path.find("/CMakeFiles/");
    const std::size_t target_end = dir == path.npos ? path.npos : path.find(".dir/", dir + 12);
    if (target_end == path.npos) return sources;
    const std::string rest = path.substr(target_end + 5, path.size() - target_end - 5 - 2);
    if (rest.starts_with("Unity/unity_")) {
        std::ifstream in(path.substr(0, path.size() - 2), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string batch = text.str();
        for (std::string_view line : base::split_lines(batch)) {
            const std::size_t open = line.find("#include \"");
            if (open == line.npos) continue;
            const std::size_t from = open + 10;
            const std::size_t close = line.find('"', from);
            if (close == line.npos) continue;
            if (auto name = names.name_of(line.substr(from, close - from))) sources.push_back(*name);
        }
        return sources;
    }
    if (auto name = names.name_of(path.substr(0, dir) + "/" + rest)) sources.push_back(*name);
    return sources;
}

// Whether the object belongs to a component's own library, the target a
// component's folder src/<a>/<b> makes (qm_<a>_<b>): what it compiles is
// the program's, whatever folder a file of it lies in, so a file kept in a
// `tests` folder is no test there.
bool is_component_object(const fs::path& object) {
    const std::string path = object.generic_string();
    const std::size_t dir = path.find("/CMakeFiles/");
    if (dir == path.npos) return false;
    const std::size_t src = path.rfind("/src/", dir);
    const std::size_t end = path.find(".dir/", dir);
    if (src == path.npos || end == path.npos) return false;
    std::string component = path.substr(src + 5, dir - src - 5);
    std::ranges::replace(component, '/', '_');
    return path.substr(dir + 12, end - dir - 12) == "qm_" + component;
}

bool is_test_target(const fs::path& object) {
    const std::string path = object.generic_string();
    const std::size_t dir = path.find("/CMakeFiles/");
    if (dir == path.npos) return false;
    const std::size_t end = path.find(".dir/", dir);
    const std::string target = path.substr(dir + 12, end == path.npos ? path.npos : end - dir - 12);
    return target.ends_with("_tests") || target.find("_fuzz") != target.npos;
}

base::Result<std::vector<SymbolUse>> scan_object(const fs::path& path, const std::vector<SymbolRule>& rules,
                                                 Matcher& matcher, SourceNames& names) {
    std::vector<SymbolUse> found;
    const std::vector<std::string> sources = sources_of(path, names);
    ObjectReader reader(path);
    auto object = reader.read_symbols();
    if (!object) return base::fail(object.error());
    // The banned symbols the object names, and the rules of each.
    std::map<std::uint32_t, Matched> banned;
    for (std::uint32_t i = 1; i < object->symbols.size(); ++i) {
        const Object::Symbol& symbol = object->symbols[i];
        // A library header's inline function the compiler emitted here (weak,
        // each object that calls it having its own copy) is named by its
        // callers as an undefined symbol is: its own body may name no symbol
        // (a call through a virtual table).
        const bool own_copy = symbol.entry.st_shndx != SHN_UNDEF && ELF64_ST_BIND(symbol.entry.st_info) == STB_WEAK &&
                              ELF64_ST_TYPE(symbol.entry.st_info) == STT_FUNC;
        if ((symbol.entry.st_shndx != SHN_UNDEF && !own_copy) || symbol.name.empty()) continue;
        if (own_copy && !matcher.may_be_inline(symbol.name)) continue;
        const Matched& of = matcher.rules_of(demangled(symbol.name.c_str()), own_copy);
        if (!of.rules.empty()) banned.emplace(i, of);
    }
    if (banned.empty()) return found;
    if (auto read = reader.read_relocations(*object); !read) return base::fail(read.error());

    // Where the program's own code and data name a symbol: the debug
    // sections and the unwind tables name every function without calling it.
    std::map<std::uint32_t, std::vector<Site>> sites_of;
    for (const Object::Relocation& relocation : object->relocations) {
        if (relocation.section >= object->sections.size()) continue;
        const Object::Section& patched = object->sections[relocation.section];
        if ((patched.header.sh_flags & SHF_ALLOC) == 0 || patched.name == ".eh_frame") continue;
        sites_of[relocation.symbol].push_back({relocation.section, relocation.offset});
    }
    // The symbols a site lies in (a function under each of its names, as a
    // constructor's two, or a table of pointers), so that a call in a
    // library's inline code is followed to where that is called.
    auto holders_of = [&](const Site& site) {
        std::vector<std::uint32_t> holders;
        for (std::uint32_t i = 1; i < object->symbols.size(); ++i) {
            const Elf64_Sym& entry = object->symbols[i].entry;
            const int type = ELF64_ST_TYPE(entry.st_info);
            if (entry.st_shndx != site.section || (type != STT_FUNC && type != STT_OBJECT)) continue;
            if (entry.st_value <= site.offset &&
                site.offset < entry.st_value + std::max<std::uint64_t>(entry.st_size, 1))
                holders.push_back(i);
        }
        return holders;
    };
    LineTable lines(path, names);
    const bool component = is_component_object(path);
    for (const auto& [symbol, rules_of] : banned) {
        const std::string name = demangled(object->symbols[symbol].name.c_str());
        std::set<Site> seen;
        std::set<std::uint32_t> followed{symbol};
        std::vector<Site> pending = sites_of[symbol];
        bool untold = false;
        std::set<std::pair<std::string, int>> places;
        // Each round asks the line table once a section.
        for (int round = 0; round < 16 && !pending.empty(); ++round) {
            std::map<std::uint32_t, std::vector<std::uint64_t>> by_section;
            for (const Site& site : pending)
                if (seen.insert(site).second) by_section[site.section].push_back(site.offset);
            pending.clear();
            for (const auto& [section, offsets] : by_section) {
                const bool code = section < object->sections.size() &&
                                  (object->sections[section].header.sh_flags & SHF_EXECINSTR) != 0;
                std::vector<std::optional<Place>> told(offsets.size());
                if (code) told = lines.places(object->sections[section].name, offsets);
                for (std::size_t i = 0; i < offsets.size(); ++i) {
                    if (told[i]) {
                        places.insert({told[i]->file, told[i]->line});
                        continue;
                    }
                    // A library's own inline code that calls an inline
                    // function of a rule is the library's business.
                    if (!rules_of.followed) continue;
                    bool called = false;
                    for (std::uint32_t holder : holders_of({section, offsets[i]})) {
                        const std::vector<Site>& callers = sites_of[holder];
                        called = called || !callers.empty();
                        if (followed.insert(holder).second)
                            pending.insert(pending.end(), callers.begin(), callers.end());
                    }
                    untold = untold || !called;
                }
            }
        }
        // A use the line table cannot place is told at every file the object
        // was compiled from, so that it is never lost.
        if (untold || !pending.empty())
            for (const std::string& source : sources) places.insert({source, 0});
        for (const auto& [file, line] : places) {
            if (is_test_file(file) && !component) continue;
            for (std::size_t rule : rules_of.rules) found.push_back({file, line, name, rules[rule].name});
        }
    }
    return found;
}

}  // namespace

base::Result<SymbolRule> read_symbol_rule(std::string name, std::string_view text, const Rule* text_rule) {
    SymbolRule rule;
    rule.name = std::move(name);
    if (text_rule) {
        rule.why = text_rule->why;
        rule.doors = text_rule->doors;
    }
    std::size_t number = 0;
    for (std::string_view line : base::split_lines(text)) {
        ++number;
        const std::string_view trimmed = base::trim_unicode_space(line);
        if (trimmed.empty() || trimmed.starts_with('#')) continue;
        const std::size_t colon = trimmed.find(':');
        const auto problem = [&](std::string_view what) {
            return base::fail(
                base::Error(CheckErrorKind::Rule, fmt::format("{}.symbols:{}: {}", rule.name, number, what)));
        };
        if (colon == std::string_view::npos) return problem("a line is `key: value`.");
        const std::string_view key = trimmed.substr(0, colon);
        const std::string value(base::trim_unicode_space(trimmed.substr(colon + 1)));
        if (key == "why") {
            rule.why = value;
        } else if (key == "symbol" || key == "inline") {
            const std::size_t space = value.find_first_of(" \t");
            if (key == "inline" && space == std::string::npos)
                return problem("an inline symbol is a word its mangled name holds, then its expression.");
            try {
                if (key == "symbol") {
                    rule.symbols.emplace_back(value, std::regex::ECMAScript | std::regex::optimize);
                } else {
                    rule.inline_symbols.push_back(
                        {value.substr(0, space),
                         std::regex(std::string(base::trim_unicode_space(std::string_view(value).substr(space))),
                                    std::regex::ECMAScript | std::regex::optimize)});
                }
            } catch (const std::regex_error& error) {
                return problem(fmt::format("the expression does not read: {}.", error.what()));
            }
        } else if (key == "door") {
            rule.doors.push_back(value);
        } else if (key == "allow") {
            return problem(no_file_let_off);
        } else {
            return problem(fmt::format("no key `{}`.", key));
        }
    }
    if ((rule.symbols.empty() && rule.inline_symbols.empty()) || rule.why.empty())
        return base::fail(base::Error(
            CheckErrorKind::Rule,
            fmt::format("{}.symbols: a symbol rule needs a `symbol` or an `inline` and a `why` (its own or its text "
                        "rule's).",
                        rule.name)));
    return rule;
}

base::Result<std::vector<SymbolRule>> read_symbol_rules(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".symbols") files.push_back(entry.path());
    if (error)
        return base::fail(
            base::Error(CheckErrorKind::Rule, fmt::format("The rules folder {} cannot be listed.", folder.string())));
    std::ranges::sort(files);
    auto text_of = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    std::vector<SymbolRule> rules;
    for (const fs::path& file : files) {
        const std::string name = file.stem().string();
        std::optional<Rule> text_rule;
        if (fs::path own = folder / (name + ".rule"); fs::is_regular_file(own, error)) {
            auto read = read_rule(name, text_of(own));
            if (!read) return base::fail(read.error());
            text_rule = std::move(*read);
        }
        auto rule = read_symbol_rule(name, text_of(file), text_rule ? &*text_rule : nullptr);
        if (!rule) return base::fail(rule.error());
        rules.push_back(std::move(*rule));
    }
    return rules;
}

base::Result<ObjectScan> scan_objects(const std::vector<SymbolRule>& rules, const fs::path& objects,
                                      const fs::path& source_root) {
    std::vector<fs::path> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(objects, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_directory(error) && is_test_target(it->path() / "x")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() == ".o" && it->is_regular_file(error)) paths.push_back(it->path());
    }
    if (error)
        return base::fail(base::Error(CheckErrorKind::Objects,
                                      fmt::format("The object folder {} cannot be listed.", objects.string())));
    std::ranges::sort(paths);

    ObjectScan scan;
    scan.objects = paths.size();
    std::atomic<std::size_t> next = 0;
    std::mutex lock;
    std::optional<base::Error> failure;
    auto work = [&] {
        Matcher matcher(rules);
        SourceNames names(source_root);
        for (std::size_t i; (i = next++) < paths.size();) {
            auto found = scan_object(paths[i], rules, matcher, names);
            const std::lock_guard hold(lock);
            if (!found) {
                if (!failure) failure = found.error();
                continue;
            }
            scan.uses.insert(scan.uses.end(), found->begin(), found->end());
        }
    };
    const unsigned count = std::clamp(std::thread::hardware_concurrency() / 2, 1U, 4U);
    {
        std::vector<std::jthread> workers;
        for (unsigned i = 0; i < count; ++i) workers.emplace_back(work);
    }
    if (failure) return base::fail(*failure);
    std::ranges::sort(scan.uses, {},
                      [](const SymbolUse& use) { return std::tie(use.file, use.line, use.symbol, use.rule); });
    const auto same = std::ranges::unique(
        scan.uses, {}, [](const SymbolUse& use) { return std::tie(use.file, use.line, use.symbol, use.rule); });
    scan.uses.erase(same.begin(), same.end());
    return scan;
}

std::vector<std::string> check_uses(const std::vector<SymbolRule>& rules, const ObjectScan& scan) {
    std::vector<std::string> complaints;
    for (const SymbolUse& use : scan.uses) {
        const auto rule = std::ranges::find(rules, use.rule, &SymbolRule::name);
        if (rule == rules.end()) continue;
        if (std::ranges::any_of(rule->doors, [&](const std::string& door) { return under(use.file, door); })) continue;
        complaints.push_back(
            fmt::format("{}:{}: {}: names `{}`: {}", use.file, use.line, rule->name, use.symbol, rule->why));
    }
    return complaints;
}

}  // namespace source_check
