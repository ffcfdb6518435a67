# The chat panel's models: what the composer sends, the "@" mentions, the
# chats of a workspace, the pickers and the panel's actions, without widgets.
target_sources(qm_agent PRIVATE
  panel/mentions.cpp
  panel/composer.cpp
  panel/options.cpp
  panel/picker.cpp
  panel/change_finder.cpp
  panel/thread_chats.cpp
  panel/chat_panel.cpp
  panel/transcript_view.cpp
  panel/agents_at_quit.cpp)

qm_test(qm_agent_panel_tests
  SOURCES
    panel/tests/mentions_test.cpp
    panel/tests/options_test.cpp
    panel/tests/chat_list_test.cpp
    panel/tests/change_finder_test.cpp
    panel/tests/chat_panel_test.cpp
    panel/tests/transcript_view_test.cpp
  DEPS qm_agent qm_runtime_testing)
