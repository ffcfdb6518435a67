# The Chrome link's tests. The host runs as a child of the tests, through a
# driver that is the sub-command and nothing else.
if(QM_BUILD_TESTS)
  add_executable(qm_chrome_host_driver tests/chrome_host_driver.cpp)
  target_link_libraries(qm_chrome_host_driver PRIVATE qm_browser)
  target_precompile_headers(qm_chrome_host_driver REUSE_FROM qm_pch_exe)
endif()
qm_test(qm_browser_link_tests
  SOURCES tests/chrome_host_test.cpp tests/chrome_registration_test.cpp
  DEPS qm_browser qm_runtime_testing)
if(TARGET qm_browser_link_tests)
  add_dependencies(qm_browser_link_tests qm_chrome_host_driver)
  target_compile_definitions(qm_browser_link_tests PRIVATE
    QM_CHROME_HOST_DRIVER="$<TARGET_FILE:qm_chrome_host_driver>"
    QM_NODE_PROGRAM="$<$<BOOL:${QM_NODE}>:${QM_NODE}>"
    QM_EXTENSION_DIR="${CMAKE_CURRENT_SOURCE_DIR}/extension")
endif()
