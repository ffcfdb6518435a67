// Reading a 30-module project's scripts into the project model beside a bare
// read of the same files, and 100,000 lines of wrapper output through the
// build into its log beside a bare pipe read of the same bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "android/gradle.h"
#include "android/project.h"
#include "platform/process.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

// Sets how many modules are generated and how many detect() must find; the wrapper's output also
// cycles through this many module names.
constexpr int module_count = 30;
constexpr int output_lines = 100000;

// mkdtemp returns a pointer into pattern, and the returned path copies the text before that string
// is destroyed. "android-bench" gives a folder named qm-android-bench- plus six filled-in
// characters.
fs::path make_temp(const char* name) {
    std::string pattern = (fs::temp_directory_path() / fmt::format("qm-{}-XXXXXX", name)).string();
    return ::mkdtemp(pattern.data());
}

// Creates the parent folders first, so callers can name a file in a module folder that does not
// exist yet. The stream is a temporary that closes at the end of its statement, so the text is in
// the file on return.
void write(const fs::path& path, std::string_view text) {
    bench_support::scratch_folders(path.parent_path());
    bench_support::scratch_stream(path, std::ios::binary) << text;
}

// Only the namespace and application id vary with n. Two flavor dimensions of two flavors each,
// times the build types debug (built in), release and qa, make 2 x 2 x 3 = 12 variants for each
// module.
std::string module_script(int n) {
    return fmt::format(R"(plugins {{
    id("com.android.application")
    id("org.jetbrains.kotlin.android")
}}
android {{
    namespace = "com.example.m{0}"
    compileSdk = 34
    defaultConfig {{
        applicationId = "com.example.m{0}"
        minSdk = 24
        targetSdk = 34
    }}
    flavorDimensions += listOf("tier", "env")
    productFlavors {{
        create("free") {{ dimension = "tier" }}
        create("paid") {{ dimension = "tier" }}
        create("staging") {{ dimension = "env" }}
        create("prod") {{ dimension = "env" }}
    }}
    buildTypes {{
        release {{ isMinifyEnabled = true }}
        create("qa") {{ initWith(getByName("debug")) }}
    }}
}}
dependencies {{
    implementation("androidx.core:core-ktx:1.12.0")
}}
)",
                       n);
}

// root is initialized before the constructor body runs, so the folder exists by the first write.
struct Project {
    fs::path root = make_temp("android-bench");
    std::vector<fs::path> files;
    Project() {
        write(root / "gradlew", "#!/bin/sh\n");
        std::string settings = "rootProject.name = \"bench\"\n";
        for (int n = 0; n < module_count; ++n) {
            // The include line and the module's script come from the same n, so the settings name
            // exactly the modules that are written.
            settings += fmt::format("include(\":m{}\")\n", n);
            files.push_back(root / fmt::format("m{}", n) / "build.gradle.kts");
            write(files.back(), module_script(n));
        }
        // The settings go to the front, making 31 files for the bare read. Their text is complete
        // only after the loop, so they are written last.
        files.insert(files.begin(), root / "settings.gradle.kts");
        write(files.front(), settings);
    }
    ~Project() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built on first use and shared, so both script benchmarks read the same files and neither times
// their creation.
Project& project() {
    static Project p;
    return p;
}

void BM_DetectThirtyModules(benchmark::State& state) {
    auto& p = project();
    for (auto _ : state) {
        auto detected = android_project::detect(p.root);
        // Requires all 30 modules, so a detection that skipped some could not pass as a fast one.
        if (!detected || detected->modules.size() != module_count) state.SkipWithError("not detected");
        benchmark::DoNotOptimize(detected);
    }
}
BENCHMARK(BM_DetectThirtyModules)->Unit(benchmark::kMicrosecond);

void BM_BareReadOfTheScripts(benchmark::State& state) {
    auto& p = project();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& file : p.files) {
            std::ifstream in = bench_support::scratch_input(file, std::ios::binary);
            // Each file is read whole into a fresh string; the byte total passed to DoNotOptimize
            // keeps the reads from being dropped as unused.
            std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            bytes += text.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_BareReadOfTheScripts)->Unit(benchmark::kMicrosecond);

// A wrapper that prints Gradle-like lines from a file, so that both loops
// read the same bytes from the same program.
struct Output {
    fs::path root = make_temp("android-bench-out");
    Output() {
        std::string text;
        for (int n = 0; n < output_lines; ++n) {
            text += fmt::format("> Task :m{}:compileFreeStagingDebugKotlin UP-TO-DATE line {}\n", n % module_count, n);
        }
        write(root / "output.txt", text);
        // dirname "$0" finds the text beside the script whatever the working folder, and exec
        // replaces the shell with cat. The arguments are ignored, so the task name does not affect
        // the output. The chmod is needed because a newly written file is not executable.
        write(root / "gradlew", "#!/bin/sh\nexec cat \"$(dirname \"$0\")/output.txt\"\n");
        ::chmod((root / "gradlew").c_str(), 0755);
    }
    ~Output() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Output& output() {
    static Output o;
    return o;
}

void BM_WrapperOutputThroughTheBuild(benchmark::State& state) {
    auto& o = output();
    // PATH is passed because the script looks up dirname and cat through it.
    const android_run::BuildRequest request{.project_folder = o.root,
                                            .task = ":app:assembleDebug",
                                            .device_serial = {},
                                            .abi_list = {},
                                            .environment = {{"PATH", "/usr/bin:/bin"}},
                                            .jdk = std::nullopt};
    // One log object serves all iterations, and open() has to start its count afresh: if it
    // carried on, the second build would end at 200,000 lines and fail the check below.
    android_run::BuildLog log(o.root / "build.log");
    for (auto _ : state) {
        if (!log.open()) state.SkipWithError("no log");
        android_run::BuildProcessSlot slot;
        if (!android_run::run_gradle(request, slot, log)) state.SkipWithError("the build failed");
        if (log.line_count() != output_lines) state.SkipWithError("lines were lost");
        benchmark::DoNotOptimize(log.last_line());
    }
}
BENCHMARK(BM_WrapperOutputThroughTheBuild)->Unit(benchmark::kMillisecond);

void BM_BarePipeRead(benchmark::State& state) {
    auto& o = output();
    for (auto _ : state) {
        // Runs the same script with the same PATH and working folder as the build above, leaving
        // the handling of the output as the difference.
        auto child = platform::ChildProcess::spawn({.program = o.root / "gradlew",
                                                    .arguments = {":app:assembleDebug", "--console=plain"},
                                                    .working_dir = o.root,
                                                    .environment = {{"PATH", "/usr/bin:/bin"}}});
        if (!child) state.SkipWithError("no child");
        // Reading to the end comes before wait(): the output is far larger than a pipe holds, so
        // waiting first would leave cat blocked on its write and neither side would finish.
        auto text = child->stdout_pipe()->read_to_end();
        benchmark::DoNotOptimize(text);
        (void)child->wait();
    }
}
BENCHMARK(BM_BarePipeRead)->Unit(benchmark::kMillisecond);

}  // namespace

// The generated folders belong to function-local statics, so they are deleted after this main
// returns.
BENCHMARK_MAIN();
