# The Bridge: its items and columns, cards, view, and the window's backdrop.
target_sources(qm_workspace PRIVATE
  bridge/bridge_items.cpp
  bridge/chat_entries.cpp
  bridge/bridge_view.cpp
  bridge/window_backdrop.cpp)

qm_test(qm_workspace_bridge_tests GUI
  SOURCES
    bridge/tests/bridge_items_test.cpp
    bridge/tests/chat_entries_test.cpp
    bridge/tests/bridge_view_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
