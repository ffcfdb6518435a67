# The workspace screen's model: its state, tools, folders, chats and tabs.
target_sources(qm_workspace PRIVATE
  screen/tools.cpp
  screen/workspace_screen.cpp
  screen/screen_chats.cpp
  screen/screen_folders.cpp
  screen/screen_services.cpp
  screen/self_review.cpp
  screen/screen_reactions.cpp
  screen/companion_button.cpp
  screen/front_actions.cpp
  screen/render.cpp)
target_link_libraries(qm_workspace PUBLIC qm_agent_panel qm_agent_hub qm_agent_cli_sessions qm_repo qm_git qm_uitest)

qm_test(qm_workspace_screen_model_tests GUI
  SOURCES
    screen/tests/screen_model_test.cpp
    screen/tests/front_actions_test.cpp
    screen/tests/self_review_test.cpp
  DEPS qm_workspace qm_gui_testing qm_runtime_testing)
