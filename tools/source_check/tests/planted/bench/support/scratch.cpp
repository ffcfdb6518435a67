// The benchmarks' own fixture door, which makes scratch files as the tests'
// fixtures do.
#include <fstream>
#include <string>

void planted_bench_scratch(const std::string& path) { std::ofstream(path) << "rows"; }
