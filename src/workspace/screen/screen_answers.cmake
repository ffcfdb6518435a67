# The screen's answers to its chat panel, its tools, the root view and the
# window's small views.
target_sources(qm_workspace PRIVATE
  screen/chat_cards.cpp
  screen/screen_events.cpp
  screen/panel_requests.cpp
  screen/root_reactions.cpp
  screen/input_updates.cpp)

qm_test(qm_workspace_screen_answers_tests GUI
  SOURCES
    screen/tests/chat_cards_test.cpp
    screen/tests/screen_events_test.cpp
    screen/tests/root_reactions_test.cpp
    screen/tests/git_marks_test.cpp
    screen/tests/repo_notices_test.cpp
    screen/tests/input_updates_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
