# The studio and lone-file windows.
target_sources(qm_workspace PRIVATE
  companion/file_window.cpp
  companion/studio_window.cpp
  companion/studio_keeping.cpp)
target_link_libraries(qm_workspace PUBLIC qm_studio_views qm_studio_picture)

qm_test(qm_workspace_studio_file_tests GUI
  SOURCES
    companion/tests/file_window_test.cpp
    companion/tests/studio_window_test.cpp
    companion/tests/page_close_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
