# The workspace window end to end, with the scripted fake agent.
qm_test(qm_workspace_screen_e2e_tests GUI
  SOURCES
    screen/tests/screen_e2e_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
if(TARGET qm_workspace_screen_e2e_tests)
  # The scripted fake agent of the connection's tests plays the agent.
  target_include_directories(qm_workspace_screen_e2e_tests PRIVATE ${QM_FAKE_AGENT_TESTS})
  target_compile_definitions(qm_workspace_screen_e2e_tests PRIVATE
    QM_PYTHON3="${QM_PYTHON3}"
    QM_FAKE_AGENT_SCRIPT="${QM_FAKE_AGENT_TESTS}/fake_agent/fake_agent.py")
endif()
