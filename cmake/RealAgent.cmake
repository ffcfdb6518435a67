# The opt-in tests against a real agent program run by default against one
# that needs no network: Gemini CLI answering from a file of recorded model
# replies, installed by scripts/deps into the project's cache folder. Where it
# is not installed (or there is no Node.js), only the opt-in form stays, which
# skips unless QM_TEST_AGENT_CMD names an agent.
#
#   qm_real_agent_test(<test executable> <GoogleTest suite>)
#
# adds the CTest test "<suite>.offline_agent" running that suite against it.
set(QM_OFFLINE_AGENT_SCRIPT
    ${PROJECT_SOURCE_DIR}/.cache/npm-agents/node_modules/@google/gemini-cli/bundle/gemini.js)
set(QM_OFFLINE_AGENT_REPLIES ${PROJECT_SOURCE_DIR}/src/agent/connection/tests/data/gemini-hello.responses)
# The Node.js scripts/deps brings where the system's is older comes first.
find_program(QM_NODE node HINTS ${PROJECT_SOURCE_DIR}/.cache/node/bin NO_CACHE)

function(qm_real_agent_test target suite)
  if(NOT TARGET ${target} OR NOT QM_NODE OR NOT EXISTS ${QM_OFFLINE_AGENT_SCRIPT})
    return()
  endif()
  # Removing the agent configures again, so the test goes with it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QM_OFFLINE_AGENT_SCRIPT})
  # The agent keeps its settings under its home: one of its own per test,
  # inside the build folder, as the tests may run side by side.
  set(home ${CMAKE_CURRENT_BINARY_DIR}/offline-agent-home/${suite})
  # It would send usage statistics otherwise: with them off it reaches for
  # no network at all.
  file(WRITE ${home}/.gemini/settings.json "{\"privacy\": {\"usageStatisticsEnabled\": false}}\n")
  add_test(NAME ${suite}.offline_agent COMMAND ${target} --gtest_filter=${suite}.*)
  set_tests_properties(${suite}.offline_agent PROPERTIES
    ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;SHELL=/bin/sh;HOME=${home};GEMINI_API_KEY=offline;GEMINI_CLI_NO_RELAUNCH=true;QM_TEST_AGENT_PROMPT=Say hello.;QM_TEST_AGENT_CMD=${QM_NODE} ${QM_OFFLINE_AGENT_SCRIPT} --acp --model gemini-2.5-flash --fake-responses ${QM_OFFLINE_AGENT_REPLIES}")
endfunction()
