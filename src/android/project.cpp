/*
 * Turns a folder into a list of app modules by searching script text. detect looks for the
 * wrapper, then app_modules takes module names from the settings script or, when that names none,
 * walks the folders. Both routes read a module's build script, test it with is_app_script and pass
 * it to module_from, which derives the variants and the minimum SDK from that one text. Variants
 * come from layered readers: block_body cuts out a block, named_blocks splits it into entries and
 * quoted_strings picks out the literals. Nothing is cached, so a new call reads the disk again.
 */
#include "android/project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <ranges>
#include <system_error>

#include "android/text_rules.h"
#include "base/letter_case.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/fd_io.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "platform/read_file.h"

namespace android_project {

namespace fs = std::filesystem;
using namespace detail;

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

// Gives the whole file or nothing: a read error part way, or bytes that are not UTF-8, discard
// what was read, so callers do not parse half a script.
std::optional<std::string> read_text_file(const fs::path& path) {
    // A pipe or a device at the name is refused rather than waited on.
    base::Result<platform::NamedFile> opened = platform::NamedFile::open(path);
    if (!opened) return std::nullopt;
    const platform::UniqueFd held = std::move(*opened).release();
    const int fd = held.get();
    // A detection reads dozens of small scripts: one read of the size the
    // file has, where a stream would copy through its own buffer.
    constexpr std::size_t growth = 64 * 1024;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Asking for one byte more than the size lets a single read also prove the end: a file of 1000
    // bytes is asked for 1001, gives 1000 and ends the loop. A size of 0 uses the growth step
    // instead, because some files, such as those under /proc, report no size yet have content.
    std::size_t chunk = regular && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : growth;
    std::string text;
    bool failed = false;
    while (true) {
        const std::size_t had = text.size();
        text.resize(had + chunk);
        const auto got = platform::retry_on_eintr([&] { return ::read(fd, text.data() + had, chunk); });
        if (got < 0) {
            text.resize(had);
            failed = true;
            break;
        }
        // Cuts the string back to what arrived. The unused tail holds zero bytes, which are valid
        // UTF-8 and would pass the check below as part of the script.
        text.resize(had + static_cast<std::size_t>(got));
        // A regular file gives less than asked only at its end.
        if (got == 0 || (regular && static_cast<std::size_t>(got) < chunk)) {
            break;
        }
        // Reached when more may follow: the file is not a regular one, or it filled the extra byte
        // because it grew after fstat.
        chunk = growth;
    }
    if (failed || !base::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

// The character after a key word that makes it an assignment or a call
// rather than the start of a longer name (applicationIdSuffix, minSdkPreview).
bool is_key_separator(char c) { return c == ' ' || c == '\t' || c == '(' || c == '='; }

// The index of the brace that closes the block opened right before `from`,
// counting every brace; quotes and comments are not considered.
std::optional<std::size_t> closing_brace(std::string_view text, std::size_t from) {
    // Counts the braces opened since `from`, so an inner block's end is not taken for the outer
    // one. In "a { b } c }" read from 0, the brace at 6 brings the level back to 0 and the one at
    // 10 is returned.
    int level = 0;
    for (std::size_t at = from; at < text.size(); ++at) {
        if (text[at] == '{') {
            ++level;
        } else if (text[at] == '}') {
            if (level == 0) {
                return at;
            }
            --level;
        }
    }
    return std::nullopt;
}

bool is_module_path_text(std::string_view name) { return all_letters_digits_or(name, ":_-."); }

std::vector<std::string> include_list(std::string_view settings) {
    std::vector<std::string> names;
    constexpr std::string_view word = "include";
    for (const auto raw : lines_starting_with(settings, word)) {
        const auto line = trim_start(raw);
        // A bare "include" has no character after it, so this must come before the index below.
        if (line.size() == word.size()) {
            continue;
        }
        // The next character tells an include line from longer words such as includeBuild, whose
        // "B" is refused.
        const char next = line[word.size()];
        if (next != ' ' && next != '\t' && next != '(' && !is_quote(next)) {
            continue;
        }
        for (const auto& quoted : quoted_strings(line)) {
            if (!is_module_path_text(quoted)) {
                continue;
            }
            // Leading colons are dropped and one is put back, so "app" and ":app" both become
            // ":app" and the duplicate is seen. For a string of colons alone the search gives
            // npos; the min turns that into the size, where substr returns an empty view instead
            // of throwing.
            const auto bare = std::string_view(quoted).substr(std::min(quoted.find_first_not_of(':'), quoted.size()));
            auto name = ":" + std::string(bare);
            if (std::ranges::find(names, name) == names.end()) {
                names.push_back(std::move(name));
            }
        }
    }
    return names;
}

AndroidModule module_from(std::string name, fs::path dir, std::string_view script) {
    return {
        .name = std::move(name), .dir = std::move(dir), .variants = build_variants(script), .min_sdk = min_sdk(script)};
}

bool skipped_in_walk(const std::string& name) {
    return name.starts_with('.') || name == "node_modules" || name == "gradle" || name == "build";
}

// The root, at depth 0, is only listed, never tested as a module. An app module ends the descent,
// so nothing beneath it is searched; other folders are entered until depth 2.
void walk(const fs::path& root, const fs::path& folder, int depth, std::vector<AndroidModule>& found) {
    if (depth > 0) {
        if (const auto script = read_build_file(folder); script && is_app_script(*script)) {
            std::string name;
            // Each folder below the root adds a colon and its name: feature/login gives
            // ":feature:login", the same form include_list produces.
            for (const auto& part : platform::lexically_below(root, folder).value_or(fs::path())) {
                name += ":" + part.string();
            }
            found.push_back(module_from(std::move(name), folder, *script));
            return;
        }
        if (depth == 2) {
            return;
        }
    }
    // A link to a folder is not entered: it may lead out of the project
    // or back into it.
    auto entries = platform::folder_entries(folder, platform::Links::Refused);
    if (!entries) {
        return;
    }
    std::vector<fs::path> children;
    for (const auto& entry : *entries) {
        if (skipped_in_walk(entry.name)) {
            continue;
        }
        if (entry.kind == platform::PathKind::Folder) {
            children.push_back(folder / entry.name);
        }
    }
    for (const auto& child : children) {
        walk(root, child, depth + 1, found);
    }
}

void sort_modules(std::vector<AndroidModule>& modules) {
    std::ranges::stable_sort(modules, [](const AndroidModule& a, const AndroidModule& b) {
        const bool a_app = a.name == ":app";
        const bool b_app = b.name == ":app";
        // Being ":app" decides only when exactly one side is. Equal names compare false both ways,
        // as a strict ordering requires, and the stable sort keeps them in the order found.
        if (a_app != b_app) {
            return a_app;
        }
        return !a_app && a.name < b.name;
    });
}

void append_name_piece(std::string& name, std::string_view piece) {
    if (name.empty()) {
        name += piece;
    } else if (!piece.empty() && static_cast<unsigned char>(piece.front()) < 0x80) {
        // Without a string of its own for each piece: a project's variants
        // are named many times over.
        const std::size_t first = name.size();
        name += piece;
        // `first` was taken before the append, so it is the index of the piece's first byte.
        // Overwriting it works because an ASCII letter stays one byte in upper case; a piece
        // starting with another character takes the branch below, where the length may change.
        name[first] = base::upper_first(piece.substr(0, 1)).front();
    } else {
        name += base::upper_first(piece);
    }
}

std::string compose_name(const std::vector<std::string>& flavors, std::string_view build_type) {
    std::string name;
    for (const auto& flavor : flavors) {
        append_name_piece(name, flavor);
    }
    append_name_piece(name, build_type);
    return name;
}

// One flavour dimension with its flavours in script order. The entry with an empty name gathers
// the flavours that state no dimension.
struct Dimension {
    std::string name;
    std::vector<std::string> flavors;
};

std::string flavor_dimension(std::string_view body) {
    const auto at = body.find("dimension");
    if (at == std::string_view::npos) {
        return {};
    }
    auto rest = body.substr(at + std::string_view("dimension").size());
    // Stops at the line's end, so a dimension without a literal does not pick up the string of a
    // later setting. Without a line feed the search gives npos and the rest is kept whole.
    rest = rest.substr(0, rest.find('\n'));
    const auto quoted = quoted_strings(rest);
    return quoted.empty() ? std::string() : quoted.front();
}

}  // namespace

BuildVariant BuildVariant::from_name(std::string name) {
    // Copied first, because `name` is moved from in the return.
    auto build_type = name;
    return {.name = std::move(name), .flavors = {}, .build_type = std::move(build_type)};
}

std::vector<std::string> quoted_strings(std::string_view text) {
    std::vector<std::string> strings;
    std::size_t at = 0;
    while (true) {
        const auto open = text.find_first_of("\"'", at);
        if (open == std::string_view::npos) {
            break;
        }
        const auto close = text.find_first_of("\"'", open + 1);
        // An unclosed quote takes everything to the end of the text, and empty strings are
        // dropped. Since either quote closes the other, "it's" in double quotes yields only `it`:
        // the last quote then opens an empty string.
        const auto inner =
            text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
        if (!inner.empty()) {
            strings.emplace_back(inner);
        }
        if (close == std::string_view::npos) {
            break;
        }
        at = close + 1;
    }
    return strings;
}

std::optional<fs::path> gradle_wrapper(const fs::path& folder) {
    // Links are followed here, unlike in walk, so a linked wrapper counts when it leads to a file.
    if (platform::path_kind(folder / wrapper_name, platform::Links::Followed) == platform::PathKind::File) {
        return folder;
    }
    return std::nullopt;
}

std::optional<AndroidProject> detect(const fs::path& folder) {
    if (!gradle_wrapper(folder)) {
        return std::nullopt;
    }
    auto modules = app_modules(folder);
    if (modules.empty()) {
        return std::nullopt;
    }
    return AndroidProject{.root = folder, .modules = std::move(modules)};
}

std::optional<std::string> read_build_file(const fs::path& module_dir) {
    // A Kotlin script that cannot be read as text falls through to the Groovy one. One that reads
    // is final, even if it turns out not to be an app script.
    if (auto kotlin = read_text_file(module_dir / "build.gradle.kts")) {
        return kotlin;
    }
    return read_text_file(module_dir / "build.gradle");
}

// A mention anywhere in the text is enough, even in a comment. The shorter plugin name also
// matches catalog aliases such as libs.plugins.android.application.
bool is_app_script(std::string_view script) {
    return script.find("com.android.application") != std::string_view::npos ||
           script.find("android.application") != std::string_view::npos ||
           script.find("libs.plugins.android.app") != std::string_view::npos;
}

std::vector<AndroidModule> app_modules(const fs::path& root) {
    auto settings = read_text_file(root / "settings.gradle.kts");
    if (!settings) {
        settings = read_text_file(root / "settings.gradle");
    }
    const auto names = settings ? include_list(*settings) : std::vector<std::string>{};
    std::vector<AndroidModule> modules;
    // The walk replaces only an empty include list. When modules are included but none is an app,
    // the result stays empty.
    if (names.empty()) {
        walk(root, root, 0, modules);
    } else {
        for (const auto& name : names) {
            auto dir = root;
            for (const auto segment : std::string_view(name) | std::views::split(':')) {
                // The leading colon makes the first segment empty: ":feature:login" splits into
                // "", "feature" and "login", giving root/feature/login.
                if (!segment.empty()) {
                    dir /= std::string_view(segment.begin(), segment.end());
                }
            }
            const auto script = read_build_file(dir);
            if (script && is_app_script(*script)) {
                modules.push_back(module_from(name, std::move(dir), *script));
            }
        }
    }
    sort_modules(modules);
    return modules;
}

std::optional<std::string> block_body(std::string_view text, std::string_view keyword) {
    std::size_t from = 0;
    while (true) {
        const auto at = text.find(keyword, from);
        // An empty keyword would match without moving `from` forward, and the loop could run
        // forever.
        if (at == std::string_view::npos || keyword.empty()) {
            return std::nullopt;
        }
        from = at + keyword.size();
        if (at > 0) {
            // A keyword that ends a longer name is passed over, such as buildTypes in
            // android.buildTypes. Longer names that start with it fail the brace test below.
            const auto before = char_before(text, at);
            if (before == U'.' || before == U'_' || is_letter_or_digit(before)) {
                continue;
            }
        }
        const auto rest = trim_start(text.substr(from));
        if (!rest.starts_with('{')) {
            continue;
        }
        // `rest` is the tail of `text`, so the difference in size is the brace's index. In "x
        // buildTypes { a }" that is 18 - 5 = 13; the closing brace is at 17 and the body is the 3
        // characters between.
        const auto open = text.size() - rest.size();
        const auto close = closing_brace(text, open + 1);
        if (!close) {
            return std::nullopt;
        }
        return std::string(text.substr(open + 1, *close - open - 1));
    }
}

std::vector<std::pair<std::string, std::string>> named_blocks(std::string_view body) {
    // Calls that configure existing entries as a group; their word before the brace must not
    // become a build type or flavour.
    static constexpr std::array<std::string_view, 5> not_names = {"all", "each", "forEach", "matching",
                                                                  "configureEach"};
    std::vector<std::pair<std::string, std::string>> blocks;
    std::string_view rest = body;
    while (true) {
        const auto open = rest.find('{');
        if (open == std::string_view::npos) {
            break;
        }
        auto before = rest.substr(0, open);
        // A brace that opens a line of its own belongs to the line above.
        if (before.ends_with('\n')) {
            before.remove_suffix(1);
            if (before.ends_with('\r')) {
                before.remove_suffix(1);
            }
        }
        const auto line_start = before.rfind('\n');
        const auto header =
            base::trim_unicode_space(line_start == std::string_view::npos ? before : before.substr(line_start + 1));
        const auto close = closing_brace(rest, open + 1);
        if (!close) {
            break;
        }
        const auto inner = rest.substr(open + 1, *close - open - 1);
        // Continues after the closing brace, so nested blocks stay inside `inner` and are not
        // listed themselves. `header` and `inner` still view `body`, which does not change. Moving
        // on before the name is checked also skips unnamed blocks whole.
        rest = rest.substr(*close + 1);

        std::string name;
        // A quoted name wins: `create("staging") {` gives staging. Otherwise the last word counts,
        // so `staging {` gives the same.
        if (const auto quoted = quoted_strings(header); !quoted.empty()) {
            name = quoted.front();
        } else if (const auto words = base::split_unicode_space(header); !words.empty()) {
            const auto last = words.back();
            if (all_letters_digits_or(last, "_") && std::ranges::find(not_names, last) == not_names.end()) {
                name = std::string(last);
            }
        }
        if (!name.empty()) {
            blocks.emplace_back(std::move(name), std::string(inner));
        }
    }
    return blocks;
}

std::vector<BuildVariant> build_variants(std::string_view script) {
    // The Android plugin supplies these two without being told, so the script's block can only add
    // to them; configuring release again adds nothing.
    std::vector<std::string> build_types = {"debug", "release"};
    if (const auto body = block_body(script, "buildTypes")) {
        for (auto& [name, _] : named_blocks(*body)) {
            if (std::ranges::find(build_types, name) == build_types.end()) {
                build_types.push_back(std::move(name));
            }
        }
    }

    std::vector<Dimension> dimensions;
    // Declared dimensions go in first because their order sets the order of the pieces in a
    // variant's name. A flavour with an undeclared dimension adds a new one at the end.
    for (const auto raw : lines_starting_with(script, "flavorDimensions")) {
        for (auto& name : quoted_strings(raw)) {
            dimensions.push_back({.name = std::move(name), .flavors = {}});
        }
    }
    if (const auto body = block_body(script, "productFlavors")) {
        for (auto& [flavor, flavor_body] : named_blocks(*body)) {
            const auto dimension = flavor_dimension(flavor_body);
            const auto entry = std::ranges::find(dimensions, dimension, &Dimension::name);
            if (entry != dimensions.end()) {
                entry->flavors.push_back(std::move(flavor));
            } else {
                dimensions.push_back({.name = dimension, .flavors = {std::move(flavor)}});
            }
        }
    }

    // Starts with one empty combination rather than none, so a script without flavours still gets
    // a variant per build type. Flavours free and paid in one dimension and staging in another
    // give 2 x 1 combinations, and with two build types 4 variants.
    std::vector<std::vector<std::string>> combinations = {{}};
    for (const auto& dimension : dimensions) {
        // A declared dimension without flavours would leave `extended` empty and wipe out all the
        // combinations.
        if (dimension.flavors.empty()) {
            continue;
        }
        std::vector<std::vector<std::string>> extended;
        for (const auto& combination : combinations) {
            for (const auto& flavor : dimension.flavors) {
                auto next = combination;
                next.push_back(flavor);
                extended.push_back(std::move(next));
            }
        }
        combinations = std::move(extended);
    }

    std::vector<BuildVariant> variants;
    variants.reserve(combinations.size() * build_types.size());
    for (const auto& combination : combinations) {
        for (const auto& build_type : build_types) {
            variants.push_back(
                {.name = compose_name(combination, build_type), .flavors = combination, .build_type = build_type});
        }
    }
    return variants;
}

std::optional<std::uint32_t> min_sdk(std::string_view script) {
    for (const auto raw : lines_starting_with(script, "minSdk")) {
        auto line = trim_start(raw);
        line.remove_prefix(std::string_view("minSdk").size());
        // Accepts minSdkVersion as well as minSdk; any other ending is then refused by the
        // separator test.
        if (line.starts_with("Version")) {
            line.remove_prefix(std::string_view("Version").size());
        }
        if (line.empty() || !is_key_separator(line.front())) {
            continue;
        }
        const auto digits_at = line.find_first_not_of(" \t(=");
        if (digits_at == std::string_view::npos) {
            continue;
        }
        line.remove_prefix(digits_at);
        // `minSdkVersion(24)` has become "24)" here, so digits_end is 2 and the value 24. When
        // digits run to the line's end the search gives npos, which the min turns into the size.
        const auto digits_end = std::min(line.find_first_not_of("0123456789"), line.size());
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(line.data(), line.data() + digits_end, value);
        // A value that is not a literal number, or is too large for 32 bits, does not end the
        // search: a later minSdk line may still give one.
        if (digits_end == 0 || error != std::errc() || end != line.data() + digits_end) {
            continue;
        }
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> gradle_string_value(std::string_view script, std::string_view key) {
    for (const auto raw : lines_starting_with(script, key)) {
        const auto line = trim_start(raw);
        // The size test also protects the index, since a line holding just the key has no
        // character after it.
        if (line.size() <= key.size() || !is_key_separator(line[key.size()])) {
            continue;
        }
        const auto quoted = quoted_strings(line.substr(key.size()));
        // A key set from a variable has no literal on its line and is passed over; the first line
        // that has one gives the value.
        if (!quoted.empty()) {
            return quoted.front();
        }
    }
    return std::nullopt;
}

}  // namespace android_project
