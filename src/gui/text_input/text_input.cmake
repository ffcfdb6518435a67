# The text input's editing model, its UTF-8 and UTF-16 positions, cursor
# stops, growing rows, the clipboard seam and the window-wide text selection.
target_sources(qm_gui PRIVATE
  text_input/utf16.cpp
  text_input/boundaries.cpp
  text_input/model.cpp
  text_input/window_selection.cpp)

qm_test(qm_gui_text_input_tests
  SOURCES
    text_input/tests/utf16_test.cpp
    text_input/tests/movement_test.cpp
    text_input/tests/editing_test.cpp
    text_input/tests/input_method_test.cpp
    text_input/tests/rows_test.cpp
    text_input/tests/window_selection_test.cpp
  DEPS qm_gui)
