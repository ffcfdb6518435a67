# The tree component: its state (items, expansion, rows, selection, keys),
# its drawing and the payload of paths dragged inside the program.
target_sources(qm_kit PRIVATE tree_state.cpp tree_view.cpp dragged_entries.cpp)

qm_test(qm_kit_tree_tests GUI
  SOURCES tests/tree_state_test.cpp tests/tree_view_test.cpp
  DEPS qm_kit qm_kit_icon_data qm_gui_testing)
