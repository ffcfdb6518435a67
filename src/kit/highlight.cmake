# Code highlighting: the grammars' scopes coloured by the theme's highlight
# styles, for the Markdown view's code blocks and the editor.
target_sources(qm_kit PRIVATE highlight.cpp)
target_link_libraries(qm_kit PUBLIC qm_syntax qm_editing)

qm_test(qm_kit_highlight_tests GUI
  SOURCES tests/highlight_test.cpp
  DEPS qm_kit qm_syntax_grammar_data qm_runtime_testing)
