# The inbox: reminder times read from menus and typed phrases, and the view
# with its to-do list.
target_sources(qm_workspace PRIVATE
  inbox/reminder_time.cpp
  inbox/inbox_tabs.cpp
  inbox/inbox_view.cpp)

qm_test(qm_workspace_inbox_tests GUI
  SOURCES
    inbox/tests/reminder_time_test.cpp
    inbox/tests/inbox_view_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
