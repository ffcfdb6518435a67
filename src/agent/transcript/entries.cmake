# The entry views, the updates applied to a chat and the entry actions.
target_sources(qm_agent_transcript PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/entry_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcript_pane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/held_reply_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asked_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/turn_changes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/review_card_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/small_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instruction_plan.cpp)

qm_test(qm_agent_transcript_entries_tests GUI
  SOURCES tests/entry_rules_test.cpp tests/entry_view_test.cpp tests/apply_updates_test.cpp tests/transcript_pane_test.cpp
    tests/row_map_test.cpp
  DEPS qm_agent_transcript qm_runtime_testing qm_gui_testing qm_kit_icon_data qm_theme_font_data)
if(TARGET qm_agent_transcript_entries_tests)
  target_include_directories(qm_agent_transcript_entries_tests PRIVATE ${QM_FAKE_AGENT_TESTS})
  target_compile_definitions(qm_agent_transcript_entries_tests PRIVATE QM_SHOTS_DIR="${CMAKE_BINARY_DIR}/shots")
endif()
