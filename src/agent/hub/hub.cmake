# The chat hub: the saved form of chat entries and their saving, the chats of
# every workspace, permission requests and the approval inbox, agent options,
# profiles and one-shot agent jobs.
target_sources(qm_agent PRIVATE
  hub/stored_entry.cpp
  hub/chat_facts.cpp
  hub/entries.cpp
  hub/agent_options.cpp
  hub/profiles.cpp
  hub/form.cpp
  hub/permission.cpp
  hub/workspace_info.cpp
  hub/view_mode.cpp
  hub/own_files.cpp
  hub/oneshot.cpp
  hub/chat_status.cpp
  hub/protocol_enums.cpp
  hub/workspace_chats.cpp)

qm_test(qm_agent_hub_tests
  SOURCES
    hub/tests/stored_entry_test.cpp
    hub/tests/stored_entry_fuzz_test.cpp
    hub/tests/entries_test.cpp
    hub/tests/chat_facts_test.cpp
    hub/tests/agent_options_test.cpp
    hub/tests/profiles_test.cpp
    hub/tests/form_test.cpp
    hub/tests/permission_test.cpp
    hub/tests/globals_test.cpp
    hub/tests/oneshot_test.cpp
    hub/tests/chats_test.cpp
    hub/tests/chat_status_test.cpp
    hub/tests/workspace_chats_test.cpp
  DEPS qm_agent qm_runtime_testing)
if(TARGET qm_agent_hub_tests)
  # The program's own connections run the connection tests' scripted fake agent.
  target_include_directories(qm_agent_hub_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/connection/tests)
  target_compile_definitions(qm_agent_hub_tests PRIVATE
    QM_PYTHON3="${QM_PYTHON3}"
    QM_FAKE_AGENT_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/connection/tests/fake_agent/fake_agent.py")
endif()
