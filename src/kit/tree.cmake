# The tree component: its state (items, expansion, rows, selection, keys).
target_sources(qm_kit PRIVATE tree_state.cpp)

qm_test(qm_kit_tree_tests
  SOURCES tests/tree_state_test.cpp
  DEPS qm_kit)
