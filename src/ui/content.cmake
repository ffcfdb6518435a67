# Markdown text, rich copy, pictures and diagrams.

target_sources(qm_ui PRIVATE
  markdown/guard.cpp
  markdown/checked_view.cpp
  markdown/nesting.cpp
  markdown/line_breaks.cpp
  markdown/rich_copy.cpp
  markdown/blocks.cpp
  markdown/hooks.cpp
  shortcut_label.cpp
  images_safe/kinds.cpp
  images_safe/checks.cpp
  images_safe/http_fetch.cpp
  images_safe/load.cpp
  images_safe/picture_file.cpp
  images_safe/sources.cpp
  diagram/zoom.cpp
  diagram/card.cpp
  surface.cpp
  code_block_actions.cpp)

qm_test(qm_ui_content_tests GUI
  SOURCES tests/markdown_guard_test.cpp tests/markdown_blocks_test.cpp tests/line_breaks_test.cpp tests/rich_copy_test.cpp tests/shortcut_label_test.cpp tests/pictures_test.cpp
    tests/diagram_test.cpp tests/surface_test.cpp
  DEPS qm_ui qm_gui_testing qm_kit_icon_data)
if(TARGET qm_ui_content_tests)
  # The key labels' test reads the sources for labels written by hand.
  target_compile_definitions(qm_ui_content_tests PRIVATE QM_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/src")
endif()

# Picture files opened to be looked at.
if(TARGET qm_ui_content_tests)
  target_sources(qm_ui_content_tests PRIVATE tests/picture_file_test.cpp)
endif()
