# Building, drawing and driving the workspace screen.
target_sources(qm_workspace PRIVATE
  screen/browser_inbox.cpp
  screen/signals.cpp
  screen/attention.cpp
  screen/task_facts.cpp
  screen/explain.cpp
  screen/chat_column.cpp
  screen/screen_construction.cpp
  screen/screen_render.cpp
  screen/screen_actions.cpp)

qm_test(qm_workspace_screen_layout_tests GUI
  SOURCES
    screen/tests/browser_inbox_test.cpp
    screen/tests/room_width_test.cpp
    screen/tests/signals_test.cpp
    screen/tests/attention_test.cpp
    screen/tests/task_facts_test.cpp
    screen/tests/explain_test.cpp
    screen/tests/chat_column_test.cpp
    screen/tests/screen_layout_test.cpp
    screen/tests/screen_actions_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
