# Child processes, pipes, owned descriptors and the exclusive file lock.
target_sources(qm_platform PRIVATE
  unique_fd_linux.cpp)
