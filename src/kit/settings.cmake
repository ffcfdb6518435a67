# The settings component: pages in a side list, the search over their rows,
# groups and the five kinds of rows.
target_sources(qm_kit PRIVATE settings.cpp)

qm_test(qm_kit_settings_tests GUI
  SOURCES tests/settings_test.cpp
  DEPS qm_kit qm_kit_icon_data qm_gui_testing)
