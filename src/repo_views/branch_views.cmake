# The branch picker, its header, remote buttons and row actions.
target_sources(qm_repo_views PRIVATE
  branch_picker_view.cpp
  branch_rows.cpp)

qm_test(qm_repo_branch_views_tests GUI
  SOURCES tests/branch_picker_view_test.cpp
  DEPS qm_repo_views qm_ui_assets qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
