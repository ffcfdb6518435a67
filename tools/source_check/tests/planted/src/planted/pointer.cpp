// Each call here is banned as a pointer taken to it.
#include <QCoreApplication>

#include <unistd.h>
#include <cstdlib>
#include <string>
#include <system_error>

extern "C" int sqlite3_open(const char* name, void** database);

using Access = int (*)(const char*, int);

void (*planted_pointer())() {
    Access ask = &::access;
    int (*database)(const char*, void**) = &sqlite3_open;
    (void)ask;
    (void)database;
    // An end without the exit handlers has its own door.
    void (*end_at_once)(int) = &::_exit;
    (void)end_at_once;
    // A code's words, through a pointer to its inline member.
    std::string (std::error_code::*words)() const = &std::error_code::message;
    (void)words;
    std::atexit([] { std::exit(0); });
    return &QCoreApplication::quit;
}
