# What a named path is, what a named folder holds, where a link points, and
# the walk down a named tree.
target_sources(qm_platform PRIVATE path_looks_linux.cpp)

qm_test(qm_platform_path_looks_tests
  SOURCES tests/path_looks_test.cpp
  DEPS qm_platform)
