# The panel's width and the width entries of the chat's menu; the pick of an
# agent for a new CLI session.
target_sources(qm_agent_panel_views PRIVATE
  panel_width.cpp
  agent_pick.cpp)

qm_test(qm_agent_panel_width_tests GUI
  SOURCES
    tests/panel_width_test.cpp
    tests/panel_states_test.cpp
  DEPS qm_agent_panel_views qm_runtime_testing qm_gui_testing qm_kit_icon_data qm_theme_font_data)
