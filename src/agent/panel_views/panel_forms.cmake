# The agents' questions outside their chat: the inbox's cards with their
# answer buttons and forms.
target_sources(qm_agent_panel_views PRIVATE
  approval_cards.cpp)

qm_test(qm_agent_panel_forms_tests GUI
  SOURCES
    tests/approval_cards_test.cpp
    tests/agent_forms_test.cpp
    ../thread/tests/fake_connection_start.cpp
  DEPS qm_agent_panel_views qm_runtime_testing qm_gui_testing qm_kit_icon_data qm_theme_font_data)
if(TARGET qm_agent_panel_forms_tests)
  # The scripted fake agent of the connection's tests plays the agent.
  target_include_directories(qm_agent_panel_forms_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/../thread/tests ${QM_FAKE_AGENT_TESTS})
  target_compile_definitions(qm_agent_panel_forms_tests PRIVATE
    QM_PYTHON3="${QM_PYTHON3}"
    QM_FAKE_AGENT_SCRIPT="${QM_FAKE_AGENT_TESTS}/fake_agent/fake_agent.py")
endif()
