# What the drawn panel offers around the composer, checked in a window: the
# mention menu's rows, the model filter, the attach entries, a run with
# several agents, a sent message's previews.
qm_test(qm_agent_panel_composer_tests GUI
  SOURCES
    tests/panel_composer_test.cpp
  DEPS qm_agent_panel_views qm_runtime_testing qm_gui_testing qm_kit_icon_data qm_theme_font_data)
