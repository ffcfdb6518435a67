// A benchmark that writes its fixture by name itself.
#include <fstream>
#include <string>

void planted_bench_fixture(const std::string& path) { std::ofstream(path) << "rows"; }
