# The agent context notes: the two ends of every turn, the notes an agent
# receives, the harvest of replies, and the rules that let tool calls run
# without asking.
target_sources(qm_agent PRIVATE
  context/text.cpp
  context/tool_kind.cpp
  context/command_policy.cpp
  context/own_tools.cpp
  context/auto_approval.cpp
  context/tool_label.cpp
  context/test_command.cpp
  context/folders.cpp
  context/notes.cpp
  context/attachments.cpp
  context/turn.cpp
  context/store_turn_store.cpp
  context/agent_form.cpp
  context/pull_request_notes.cpp
  context/agent_services.cpp
  context/usage_roots.cpp
  context/chat_digests.cpp
  context/review_card.cpp
  context/compaction.cpp)
# Full Unicode case mapping comes from Qt's string class.
target_link_libraries(qm_agent PRIVATE Qt6::Core)

qm_test(qm_agent_context_tests
  SOURCES
    context/tests/text_test.cpp
    context/tests/command_policy_test.cpp
    context/tests/tool_calls_test.cpp
    context/tests/notes_test.cpp
    context/tests/turn_test.cpp
    context/tests/forms_and_mentions_test.cpp
    context/tests/agent_services_test.cpp
    context/tests/chat_digests_test.cpp
    context/tests/review_card_test.cpp
  DEPS qm_agent)
