# Local stream sockets in the private runtime folder.
target_sources(qm_platform PRIVATE
  local_socket_linux.cpp)

qm_test(qm_platform_socket_tests
  SOURCES tests/local_socket_test.cpp
  DEPS qm_platform)
