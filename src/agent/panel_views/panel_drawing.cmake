# The panel's drawing: body, header, pickers, menus, cards.
target_sources(qm_agent_panel_views PRIVATE
  panel_texts.cpp
  header_view.cpp
  body_view.cpp
  rules_card.cpp
  model_picker_view.cpp
  setup_states.cpp
  instruction_file_io.cpp
  chat_panel_view.cpp)

qm_test(qm_agent_panel_drawing_tests GUI
  SOURCES
    tests/panel_texts_test.cpp
    tests/panel_view_test.cpp
    tests/rules_card_test.cpp
    tests/instruction_file_io_test.cpp
    tests/setup_states_test.cpp
    tests/panel_agent_test.cpp
    ../thread/tests/fake_connection_start.cpp
  DEPS qm_agent_panel_views qm_runtime_testing qm_gui_testing qm_kit_icon_data qm_theme_font_data)
if(TARGET qm_agent_panel_drawing_tests)
  # The scripted fake agent of the connection's tests plays the agent.
  target_include_directories(qm_agent_panel_drawing_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/../thread/tests ${QM_FAKE_AGENT_TESTS})
  target_compile_definitions(qm_agent_panel_drawing_tests PRIVATE
    QM_PYTHON3="${QM_PYTHON3}"
    QM_FAKE_AGENT_SCRIPT="${QM_FAKE_AGENT_TESTS}/fake_agent/fake_agent.py")
endif()
