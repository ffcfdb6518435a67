# The root view of a workspace window, its start-up, windows and actions.
target_sources(qm_workspace PRIVATE
  root/workspace.cpp
  root/workspace_switcher.cpp
  root/switcher_view.cpp
  root/keys.cpp
  root/shortcuts_sheet.cpp
  root/restore.cpp
  root/windows.cpp
  root/routing.cpp
  root/open_paths.cpp
  root/review_chats.cpp
  root/unkept_quit.cpp
  root/window_close.cpp
  root/typed_form_names.cpp
  root/chat_quit.cpp
  root/start.cpp
  root/workspace_of_path.cpp
  root/agent_folders.cpp)

qm_test(qm_workspace_root_tests GUI
  SOURCES
    root/tests/workspace_test.cpp
    root/tests/keys_test.cpp
    root/tests/shortcuts_sheet_test.cpp
    root/tests/windows_test.cpp
    root/tests/open_paths_test.cpp
    root/tests/start_test.cpp
    root/tests/routing_test.cpp
    root/tests/workspace_switcher_test.cpp
    root/tests/window_glue_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
