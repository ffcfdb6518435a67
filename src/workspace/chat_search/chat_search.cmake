# The search over the words of every chat, shown as a dialog.
target_sources(qm_workspace PRIVATE
  chat_search/chat_search.cpp)

qm_test(qm_workspace_chat_search_tests GUI
  SOURCES
    chat_search/tests/chat_search_test.cpp
  DEPS qm_workspace qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
