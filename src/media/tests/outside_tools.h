#pragma once

// Runs the checking tools the tests read files back with (pngcheck,
// gifsicle, ffprobe) and answers their output.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace media::testing {

struct ToolRun {
    int exit_code = -1;
    std::string output;
};

// `command` is a shell line of fixed words and paths the test made.
inline ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace media::testing
