# The chat thread: one chat's record, its agent session, prompt turns with
# their queue, steering and stopping, the agent's messages routed to the
# chats, permission questions and forms, options and rate limits.
target_sources(qm_agent PRIVATE
  thread/session_chats.cpp
  thread/text_rules.cpp
  thread/rate_limits.cpp
  thread/questions.cpp
  thread/chat_thread.cpp
  thread/turns.cpp
  thread/session.cpp
  thread/updates.cpp
  thread/permissions.cpp
  thread/options.cpp
  thread/routing.cpp)

qm_test(qm_agent_thread_tests
  SOURCES
    thread/tests/text_rules_test.cpp
    thread/tests/turn_test.cpp
    thread/tests/requests_test.cpp
  DEPS qm_agent qm_runtime_testing)
if(TARGET qm_agent_thread_tests)
  target_include_directories(qm_agent_thread_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/thread/tests)
endif()
