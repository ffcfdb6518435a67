# The chat thread: one chat's record, its agent session, prompt turns with
# their queue, steering and stopping, the agent's messages routed to the
# chats, permission questions and forms, options and rate limits.
target_sources(qm_agent PRIVATE
  thread/session_chats.cpp
  thread/text_rules.cpp
  thread/rate_limits.cpp
  thread/chat_thread.cpp
  thread/turns.cpp
  thread/session.cpp
  thread/updates.cpp
  thread/permissions.cpp
  thread/options.cpp
  thread/routing.cpp
  thread/live_connection.cpp)

qm_test(qm_agent_thread_tests
  SOURCES
    thread/tests/text_rules_test.cpp
    thread/tests/turn_test.cpp
    thread/tests/requests_test.cpp
    thread/tests/session_test.cpp
    thread/tests/options_test.cpp
    thread/tests/entries_test.cpp
    thread/tests/harvest_test.cpp
    thread/tests/scenario_test.cpp
    thread/tests/fake_connection_start.cpp
    thread/tests/real_agent_test.cpp
  DEPS qm_agent qm_runtime_testing)
if(TARGET qm_agent_thread_tests)
  # The scripted fake agent of the connection's tests plays the agent.
  target_include_directories(qm_agent_thread_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/thread/tests
    ${CMAKE_CURRENT_SOURCE_DIR}/connection/tests)
  target_compile_definitions(qm_agent_thread_tests PRIVATE
    QM_PYTHON3="${QM_PYTHON3}"
    QM_FAKE_AGENT_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/connection/tests/fake_agent/fake_agent.py")
endif()
