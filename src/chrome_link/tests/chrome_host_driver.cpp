// The host sub-command as Chrome starts it, for tests that play Chrome, and
// as the registered wrapper starts it ("chrome-host" first).
#include <string>
#include <vector>

#include "chrome_link/chrome_host.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "chrome-host") args.erase(args.begin());
    return browser::run_chrome_host(args);
}
