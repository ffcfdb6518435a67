# The folder the screen's tools work on, and the requests that reach the
# quick chat window's panel.
target_sources(qm_workspace PRIVATE
  screen/active_folder.cpp
  screen/quick_chat/quick_chat_requests.cpp)

qm_test(qm_workspace_screen_quick_tests GUI
  SOURCES
    screen/tests/screen_quick_test.cpp
    screen/quick_chat/tests/quick_chat_requests_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
