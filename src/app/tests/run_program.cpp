/*
 * Starts the built program and collects its output and exit code. Input, output and errors move at
 * the same time, on two threads and the caller's, because a child blocked on one full pipe would
 * never get to the others.
 */
#include "run_program.h"

#include <thread>

#include "platform/environment.h"
#include "platform/process.h"

namespace app::testing {

std::filesystem::path program_path() { return QM_PROGRAM_PATH; }

ProgramOutput run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                          const std::string& input) {
    platform::ProcessSpec launch;
    launch.program = program_path();
    launch.arguments = args;
    launch.environment = platform::current_environment();
    for (const auto& [name, value] : env) {
        if (value.empty())
            launch.environment.erase(name);
        else
            launch.environment[name] = value;
    }
    launch.stdin_mode = platform::Stdio::Piped;
    auto child = platform::ChildProcess::spawn(launch);
    // A failed start comes back as an ordinary result, with the error text in err and no code.
    if (!child) return {.out = {}, .err = child.error().with_causes(), .code = std::nullopt};
    auto in = child->take_stdin();
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    std::thread writer([&] {
        if (in) (void)in->write_all(input);
        // Closes the child's standard input, so a program that reads to the end is not left
        // waiting.
        in.reset();
    });
    ProgramOutput result;
    std::thread reader([&] {
        if (auto text = out->read_to_end()) result.out = std::move(*text);
    });
    if (auto text = err->read_to_end()) result.err = std::move(*text);
    reader.join();
    writer.join();
    if (auto status = child->wait()) result.code = status->code;
    return result;
}

}  // namespace app::testing
