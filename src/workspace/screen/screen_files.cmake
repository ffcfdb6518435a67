# The screen's side of the files tool (its page made from the screen's page
# context, the tree beside it) with the tool's tests through the screen,
# parallel runs with their dialogs and the browser page's captures for the
# chat.
target_sources(qm_workspace PRIVATE
  screen/files_tree.cpp
  screen/parallel/parallel_runs.cpp
  screen/parallel/parallel_start.cpp
  screen/parallel/parallel_lanes.cpp
  screen/capture_records.cpp
  screen/instructions_view.cpp)

qm_test(qm_workspace_screen_files_tests GUI
  SOURCES
    screen/tests/screen_files_test.cpp
    screen/parallel/tests/parallel_start_test.cpp
    screen/tests/files_page_test.cpp
    screen/tests/files_documents_test.cpp
    screen/tests/file_tree_page_test.cpp
  DEPS qm_workspace qm_code_intel_views qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
if(TARGET qm_workspace_screen_files_tests)
  # The language servers' scripted fake server.
  target_include_directories(qm_workspace_screen_files_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/lsp/tests)
  target_compile_definitions(qm_workspace_screen_files_tests PRIVATE
    QM_PYTHON3="${QM_PYTHON3}"
    QM_FAKE_LSP_SERVER="${PROJECT_SOURCE_DIR}/src/lsp/tests/fake_server/fake_lsp_server.py")
endif()
