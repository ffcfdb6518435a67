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
