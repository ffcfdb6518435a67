# The agents' command-line programs against their npm packages: the version
# check, its record and the watch after an update run.
target_sources(qm_workspace PRIVATE
  agent_updates/agent_versions.cpp
  agent_updates/agent_updates.cpp
  agent_updates/updates_popover.cpp)

qm_test(qm_workspace_agent_updates_tests GUI
  SOURCES
    agent_updates/tests/agent_updates_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_github_testing qm_gui_testing qm_runtime_testing
    OpenSSL::SSL)
