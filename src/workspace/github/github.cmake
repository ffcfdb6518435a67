# The GitHub view's pull-request chats and the chat column beside the view.
target_sources(qm_workspace PRIVATE
  github/pull_chats.cpp
  github/pull_chat_requests.cpp
  github/github_screen.cpp)

qm_test(qm_workspace_github_tests GUI
  SOURCES
    github/tests/pull_chats_test.cpp
  DEPS qm_workspace qm_github_testing qm_kit_icon_data qm_gui_testing qm_runtime_testing)
