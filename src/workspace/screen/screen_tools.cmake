# The screen's tool side: the files panel's requests, explanations and
# "Why is this here?", terminal and browser pages, requests of other views.
target_sources(qm_workspace PRIVATE
  screen/why.cpp
  screen/explain_screen.cpp
  screen/files_events.cpp
  screen/tool_page_making.cpp
  screen/changes_page.cpp
  screen/pulls_page.cpp
  screen/terminal_page.cpp
  screen/screen_buttons.cpp)

qm_test(qm_workspace_screen_tools_tests GUI
  SOURCES
    screen/tests/why_test.cpp
    screen/tests/screen_tools_test.cpp
  DEPS qm_workspace qm_github_testing qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
