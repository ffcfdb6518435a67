# Child processes, pipes, owned descriptors, the exclusive file lock and the
# program's own end.
target_sources(qm_platform PRIVATE
  unique_fd_linux.cpp
  pipe_linux.cpp
  process_linux.cpp
  file_lock_linux.cpp
  program_end_linux.cpp
  pty_linux.cpp)

qm_test(qm_platform_process_tests
  SOURCES tests/process_test.cpp tests/pty_test.cpp tests/program_end_test.cpp
  DEPS qm_platform)
