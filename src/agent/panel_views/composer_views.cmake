# The composer, mentions, attachments, history lists and the panel's states.
target_sources(qm_agent_panel_views PRIVATE
  composer_view.cpp
  history_views.cpp
  attachment_views.cpp)

qm_test(qm_agent_composer_views_tests GUI
  SOURCES
    tests/composer_view_test.cpp
    tests/history_views_test.cpp
  DEPS qm_agent_panel_views qm_ui_assets qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
if(TARGET qm_agent_composer_views_tests)
  # Qt's -fPIC reaches the tests through the widgets; the executables' shared
  # header was made without it.
  set_target_properties(qm_agent_composer_views_tests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
