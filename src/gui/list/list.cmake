# Virtual lists: the scroll state of variable-height lists (measured heights
# in a sum tree, the scroll position kept as an anchor, following the end)
# and the arithmetic of lists of equal rows.
target_sources(qm_gui PRIVATE
  list/height_tree.cpp
  list/list_state.cpp
  list/uniform_list.cpp)

qm_test(qm_gui_list_tests
  SOURCES
    list/tests/height_tree_test.cpp
    list/tests/list_state_test.cpp
    list/tests/uniform_list_test.cpp
  DEPS qm_gui)
