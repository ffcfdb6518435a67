# The element: line layout and painting, layers, input, language hooks and
# the operations callers run by name.
target_sources(qm_editor PRIVATE
  line_layouts.cpp
  layers.cpp
  code_editor.cpp
  editor_element.cpp
  editor_input.cpp
  completion_view.cpp
  hover_view.cpp
  operations.cpp)

qm_test(qm_editor_view_tests GUI
  SOURCES
    tests/editor_view_test.cpp
    tests/highlight_layer_test.cpp
  DEPS qm_editor qm_gui_testing qm_runtime_testing qm_syntax_grammar_data qm_theme_font_data)
