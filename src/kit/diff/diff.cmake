# The diff viewer: rows with changed words, patch sections and their drawing.
target_sources(qm_kit PRIVATE diff/diff_rows.cpp diff/patch_sections.cpp diff/diff_view.cpp)

qm_test(qm_kit_diff_tests GUI
  SOURCES diff/tests/diff_rows_test.cpp diff/tests/diff_view_test.cpp
  DEPS qm_kit qm_kit_icon_data qm_gui_testing)
