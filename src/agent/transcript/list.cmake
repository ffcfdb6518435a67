# The transcript list element, and the chat panel's drop highlight and
# measured height.
target_sources(qm_agent_transcript PRIVATE
  transcript_list.cpp
  drop_zone.cpp)

qm_test(qm_agent_transcript_list_tests GUI
  SOURCES
    tests/transcript_list_test.cpp
    tests/drop_zone_test.cpp
  DEPS qm_agent_transcript qm_kit_icon_data qm_gui_testing qm_runtime_testing)
