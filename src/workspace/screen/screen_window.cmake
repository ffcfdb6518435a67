# The screen around its chat: the chat tab strip, the chats kept
# apart for the chat panel, the move of a workspace to a window of its own,
# the file-system watch of a repository's head.
target_sources(qm_workspace PRIVATE
  screen/chat_tabs.cpp
  screen/window_move.cpp
  screen/folder_watch.cpp)

qm_test(qm_workspace_screen_window_tests GUI
  SOURCES
    screen/tests/chat_tabs_test.cpp
    screen/tests/window_move_test.cpp
    screen/tests/folder_watch_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
