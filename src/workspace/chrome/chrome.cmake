# The window's frame around the view in front: the status bar, the agent
# limits popover, the workspace colour and badge, the sidebar's edge.
target_sources(qm_workspace PRIVATE
  chrome/workspace_colour.cpp
  chrome/agent_limits.cpp
  chrome/status_bar.cpp
  chrome/sidebar_edge.cpp
  chrome/title_bar.cpp
  chrome/rail.cpp)

qm_test(qm_workspace_chrome_tests GUI
  SOURCES
    chrome/tests/workspace_colour_test.cpp
    chrome/tests/status_bar_test.cpp
    chrome/tests/status_bar_window_test.cpp
    chrome/tests/sidebar_edge_test.cpp
    chrome/tests/title_bar_test.cpp
    chrome/tests/rail_test.cpp
    chrome/tests/chrome_window_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
