/*
 * Names the main thread, then returns program_main's result as exit code.
 */
#include "app/entry.h"
#include "base/thread_name.h"

int main(int argc, char** argv) {
    base::set_current_thread_name("main");
    return app::program_main(argc, argv);
}
