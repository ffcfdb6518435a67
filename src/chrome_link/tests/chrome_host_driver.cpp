// The host sub-command as Chrome starts it, for tests that play Chrome.
#include <string>
#include <vector>

#include "chrome_link/chrome_host.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return browser::run_chrome_host(args);
}
