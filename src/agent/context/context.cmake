# The agent context notes: the two ends of every turn, the notes an agent
# receives, the harvest of replies, and the rules that let tool calls run
# without asking.
target_sources(qm_agent PRIVATE
  context/text.cpp
  context/tool_kind.cpp
  context/command_policy.cpp)
# Full Unicode case mapping comes from Qt's string class.
target_link_libraries(qm_agent PRIVATE Qt6::Core)

qm_test(qm_agent_context_tests
  SOURCES
    context/tests/text_test.cpp
    context/tests/command_policy_test.cpp
  DEPS qm_agent)
