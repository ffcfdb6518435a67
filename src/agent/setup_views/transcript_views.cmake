# The read-only transcript view of an agent program's session.
target_sources(qm_agent_setup_views PRIVATE cli_transcript_view.cpp)

qm_test(qm_agent_transcript_views_tests GUI
  SOURCES tests/cli_transcript_view_test.cpp
  DEPS qm_agent_setup_views qm_runtime_testing qm_gui_testing qm_kit_icon_data qm_theme_font_data)
if(TARGET qm_agent_transcript_views_tests)
  target_compile_definitions(qm_agent_transcript_views_tests PRIVATE QM_SHOTS_DIR="${CMAKE_BINARY_DIR}/shots")
endif()
