# The agent connection: the agent process and its three stream threads, the
# JSON-RPC call layer and message reader, the agent's launch, handshake,
# sign-in, the connection entity and its sessions.
target_sources(qm_agent PRIVATE
  connection/text.cpp
  connection/reply.cpp
  connection/queues.cpp
  connection/rpc.cpp
  connection/session_update.cpp
  connection/incoming.cpp
  connection/reader.cpp
  connection/agent_process.cpp
  connection/supported_agents.cpp
  connection/launch.cpp
  connection/await.cpp
  connection/handshake.cpp
  connection/connection.cpp
  connection/session.cpp
  connection/options.cpp)

# The scripted fake agent runs on the system's Python, by its full path, so
# that the tests' exact environments need no PATH entry for it.
find_program(QM_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QM_PYTHON3)
  find_program(QM_PYTHON3 NAMES python3)
endif()

qm_test(qm_agent_connection_tests
  SOURCES
    connection/tests/rpc_test.cpp
    connection/tests/reader_test.cpp
    connection/tests/process_test.cpp
    connection/tests/launch_test.cpp
    connection/tests/connection_test.cpp
    connection/tests/options_test.cpp
    connection/tests/session_test.cpp
    connection/tests/real_agent_test.cpp
  DEPS qm_agent qm_runtime_testing)
if(TARGET qm_agent_connection_tests)
  target_include_directories(qm_agent_connection_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/connection/tests)
  target_compile_definitions(qm_agent_connection_tests PRIVATE
    QM_PYTHON3="${QM_PYTHON3}"
    QM_FAKE_AGENT_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/connection/tests/fake_agent/fake_agent.py")
endif()
