# The companion windows: the frame that the board, deck and studio windows
# share, the board window with its chat, and the artifact chats.
target_sources(qm_workspace PRIVATE
  companion/frame.cpp
  companion/page_close.cpp
  companion/artifacts.cpp
  companion/board_window.cpp
  companion/board_keeping.cpp
  companion/slides_window.cpp)

qm_test(qm_workspace_companion_tests GUI
  SOURCES
    companion/tests/frame_test.cpp
    companion/tests/board_window_test.cpp
    companion/tests/artifacts_test.cpp
    companion/tests/slides_window_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_gui_testing qm_runtime_testing)
