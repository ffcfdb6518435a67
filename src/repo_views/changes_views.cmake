# The commit box, the stash view, the history and conflict views.
target_sources(qm_repo_views PRIVATE
  notices.cpp
  busy.cpp
  commit_box_view.cpp
  stash_page.cpp
  agent_text_views.cpp
  changes_panel_view.cpp
  changes_panel_top.cpp
  changes_panel_rows.cpp
  changes_panel_review.cpp
  changes_panel_branch.cpp
  diff_list_item.cpp
  file_parts.cpp
  note_dialog.cpp
  history_page.cpp
  file_history_view.cpp
  conflict_page.cpp
  explanation_view.cpp)

qm_test(qm_repo_changes_views_tests GUI
  SOURCES
    tests/commit_box_view_test.cpp
    tests/stash_page_test.cpp
    tests/agent_text_test.cpp
    tests/changes_panel_view_test.cpp
    tests/history_page_test.cpp
    tests/explanation_view_test.cpp
  DEPS qm_repo_views qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
