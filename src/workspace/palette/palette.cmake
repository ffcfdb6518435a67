# The command palette: its catalogue, its filter and its dialog.
target_sources(qm_workspace PRIVATE
  palette/catalogue.cpp
  palette/filter.cpp
  palette/palette.cpp)

qm_test(qm_workspace_palette_tests GUI
  SOURCES
    palette/tests/catalogue_test.cpp
    palette/tests/palette_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_gui_testing qm_runtime_testing)
