# App-wide choices, the theme control methods, the app-wide actions, the
# settings dialog's values and the callbacks that act on a workspace window.
target_sources(qm_workspace PRIVATE
  app/theme_methods.cpp
  app/app_actions.cpp
  app/settings_opening.cpp
  app/storage_page.cpp
  app/settings_values.cpp
  app/notices.cpp
  app/workspace_menus.cpp
  app/schedule_runs.cpp
  app/inbox_lists.cpp
  app/screen_requests.cpp
  app/quick_chat_shortcut.cpp
  app/terminal_agents.cpp
  app/terminal_agent_launch.cpp
  app/terminal_agent_sync.cpp
  app/cli_form_tasks.cpp
  app/terminal_cli_form.cpp
  app/cli_form_moves.cpp
  app/screen_operations.cpp
  app/tool_views.cpp
  app/board_chats.cpp
  app/companion_settings.cpp
  app/companion_screens.cpp
  app/explorer_menu_linux.cpp
  app/update_status.cpp)
target_link_libraries(qm_workspace PUBLIC qm_agent_cli_sessions qm_agent_setup_views)
# The artifact hub's host part.
target_sources(qm_workspace PRIVATE app/artifact_host.cpp app/artifact_pages.cpp)
target_link_libraries(qm_workspace PUBLIC qm_artifacts)

qm_test(qm_workspace_app_tests GUI
  SOURCES
    app/tests/theme_methods_test.cpp
    app/tests/settings_test.cpp
    app/tests/menus_test.cpp
    app/tests/schedules_inbox_test.cpp
    app/tests/screen_requests_test.cpp
    app/tests/workspace_menus_test.cpp
    app/tests/quick_chat_shortcut_test.cpp
    app/tests/terminal_agents_test.cpp
    app/tests/terminal_agent_chats_test.cpp
    app/tests/screen_operations_test.cpp
    app/tests/tool_views_test.cpp
    app/tests/cli_form_tasks_test.cpp
    app/tests/terminal_cli_form_test.cpp
    app/tests/board_chats_test.cpp
    app/tests/artifact_pages_test.cpp
    app/tests/companion_settings_test.cpp
    app/tests/explorer_menu_test.cpp
    app/tests/update_status_test.cpp
    app/tests/storage_page_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_gui_testing qm_runtime_testing)
