# The program's own updates: the signed release feed, the download and its
# staging, the install script and the updater that drives them.
find_package(OpenSSL REQUIRED)
target_sources(qm_workspace PRIVATE
  updates/versions.cpp
  updates/update_http.cpp
  updates/feed.cpp
  updates/download.cpp
  updates/install.cpp
  updates/updater.cpp)
# libcrypto is opened at the first check of a signature.
target_link_libraries(qm_workspace PRIVATE qm_lazy_libs)

qm_test(qm_workspace_updates_tests GUI
  SOURCES
    updates/tests/versions_test.cpp
    updates/tests/feed_test.cpp
    updates/tests/download_test.cpp
    updates/tests/install_test.cpp
    updates/tests/updater_test.cpp
  DEPS qm_workspace qm_github_testing qm_gui_testing qm_runtime_testing OpenSSL::SSL)
