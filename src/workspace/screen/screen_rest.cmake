# The screen's answers to its chat panel, its tools, the root view and the
# window's small views.
target_sources(qm_workspace PRIVATE
  screen/chat_cards.cpp)

qm_test(qm_workspace_screen_rest_tests GUI
  SOURCES
    screen/tests/chat_cards_test.cpp
  DEPS qm_workspace qm_gui_testing qm_runtime_testing)
if(TARGET qm_workspace_screen_rest_tests)
  set_target_properties(qm_workspace_screen_rest_tests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
