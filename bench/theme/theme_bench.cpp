/*
 * Times the start-up read of the built-in themes plus a folder of 100 generated user files, beside
 * a bare JSON parse of the same texts. Both benchmarks take their input from two function-local
 * statics, so the folder is written once, before the first timed loop, and removed at normal
 * program exit.
 */
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "theme/themes.h"

namespace fs = std::filesystem;

namespace {

// 100 user theme files made from the built-in themes under new names, each
// with a terminal palette, in a temporary folder for the life of the program.
class UserFolder {
public:
    UserFolder() {
        std::string pattern = (fs::temp_directory_path() / "qm-theme-bench-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so the string has to be writable, and afterwards it
        // holds the real folder name.
        if (::mkdtemp(pattern.data())) m_root = pattern;
        m_folder = m_root / "themes";
        bench_support::scratch_folders(m_folder);
        base::Json builtin = *base::parse_json(theme::builtin_themes_text());
        const base::Json& themes = builtin["themes"];
        for (int i = 0; i < 100; ++i) {
            // A copy, so the renaming below leaves the built-in list as it was. The index wraps:
            // with six themes, file 7 would start from theme 1.
            base::Json entry = themes[static_cast<std::size_t>(i) % themes.size()];
            entry["name"] = fmt::format("User theme {}", i);
            // A theme with no palette borrows the fifth one's, so the built-in list needs at least
            // five themes and the fifth needs a palette.
            if (!entry.contains("terminal")) entry["terminal"] = themes[4]["terminal"];
            base::Json file = {{"name", fmt::format("set {}", i)},
                               {"author", nullptr},
                               {"url", nullptr},
                               {"themes", base::Json::array({entry})}};
            bench_support::scratch_stream(m_folder / fmt::format("user-{:03}.json", i))
                << theme::render_theme_file(file);
        }
    }
    ~UserFolder() {
        // The error_code form reports a failed removal without a filesystem exception, which would
        // end the program if it left a destructor.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    const fs::path& folder() const { return m_folder; }

private:
    fs::path m_root;
    fs::path m_folder;
};

const UserFolder& user_folder() {
    static const UserFolder folder;
    return folder;
}

const std::string& builtin_text() {
    static const std::string text = theme::builtin_themes_text();
    return text;
}

void BM_ReadThemesAtStart(benchmark::State& state) {
    const fs::path folder = user_folder().folder();
    for (auto _ : state) {
        // A new application in each pass, so no themes carry over from the pass before.
        runtime::TestApp app;
        theme::Themes::init_with(app, builtin_text());
        // The folder has to be set before the reload, since setting the field reads nothing by
        // itself.
        theme::Themes::global_mut(app, [&](theme::Themes& themes) { themes.themes_dir = folder; });
        theme::Themes::reload(app);
        benchmark::DoNotOptimize(theme::Themes::global(app).user.size());
    }
}
BENCHMARK(BM_ReadThemesAtStart)->Unit(benchmark::kMillisecond);

void BM_BareParseOfTheSameTexts(benchmark::State& state) {
    const fs::path folder = user_folder().folder();
    for (auto _ : state) {
        // The application object is part of either side's cost, not of the difference.
        runtime::TestApp app;
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(builtin_text()));
        std::vector<fs::path> files;
        for (fs::path& entry : bench_support::scratch_entries(folder)) files.push_back(std::move(entry));
        for (const auto& file : files) {
            std::ifstream in = bench_support::scratch_input(file, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text.str()));
        }
    }
}
BENCHMARK(BM_BareParseOfTheSameTexts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
