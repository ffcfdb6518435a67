# The usage view: the loader over the agents' session files and the stored
# usage days, the sums, the model price list with its download, the view.
target_sources(qm_workspace PRIVATE
  usage_view/usage_data.cpp
  usage_view/temp_folder.cpp
  usage_view/prices.cpp
  usage_view/usage_loading.cpp
  usage_view/usage_sums.cpp
  usage_view/usage_texts.cpp
  usage_view/usage_view.cpp
  usage_view/usage_render.cpp)
# The built-in price list.
qt_add_resources(qm_workspace qm_workspace_prices
  PREFIX /quillmarch/usage
  BASE usage_view/data
  FILES usage_view/data/model-prices.json)

qm_test(qm_workspace_usage_tests GUI
  SOURCES
    usage_view/tests/usage_loading_test.cpp
    usage_view/tests/usage_sums_test.cpp
    usage_view/tests/prices_test.cpp
    usage_view/tests/usage_view_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
