# The transcript list element and the thread's transcript upkeep.
target_sources(qm_agent_transcript PRIVATE
  transcript_list.cpp)
