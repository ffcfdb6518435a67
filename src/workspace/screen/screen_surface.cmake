# The quick chat window, recorded workflows and captures handed to a chat,
# and the commands by which the screen reaches its chat panel.
target_sources(qm_workspace PRIVATE
  screen/quick_chat/quick_chat_window.cpp
  screen/capture_to_chat.cpp
  screen/workflow_to_chat.cpp
  screen/chrome_hooks.cpp
  screen/chat_commands.cpp)

qm_test(qm_workspace_screen_surface_tests GUI
  SOURCES
    screen/quick_chat/tests/quick_chat_window_test.cpp
    screen/tests/screen_surface_test.cpp
    screen/tests/chrome_hooks_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
