# The agents page, the tools page, the MCP server form, the set-up view and
# the welcome agent list.
target_sources(qm_agent_setup_views PRIVATE
  agent_icon.cpp
  setup_view.cpp
  mcp_server_form.cpp
  tools_view.cpp
  agents_view.cpp
  settings_pages.cpp)

qm_test(qm_agent_setup_views_tests GUI
  SOURCES
    tests/mcp_server_form_test.cpp
    tests/setup_view_test.cpp
    tests/agents_view_test.cpp
    tests/tools_view_test.cpp
    tests/settings_pages_test.cpp
  DEPS qm_agent_setup_views qm_ui_assets qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
