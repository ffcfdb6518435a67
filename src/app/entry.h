#pragma once

namespace app {

// The whole life of the process: the command line, a sub-command or the
// application; answers the exit code.
int program_main(int argc, char** argv);

}  // namespace app
