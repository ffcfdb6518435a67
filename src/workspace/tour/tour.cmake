# The welcome tour: its cards, their pictures and the dialog that pages
# through them.
target_sources(qm_workspace PRIVATE
  tour/tour.cpp
  tour/tour_view.cpp
  tour/cards.cpp
  tour/art/kit.cpp
  tour/art/places.cpp
  tour/art/agents.cpp
  tour/art/preview.cpp
  tour/art/tests.cpp
  tour/art/review.cpp
  tour/art/artifacts.cpp
  tour/art/whiteboard.cpp
  tour/art/studio.cpp
  tour/art/everyday.cpp)

qm_test(qm_workspace_tour_tests GUI
  SOURCES
    tour/tests/tour_test.cpp
    tour/tests/art_test.cpp
  DEPS qm_workspace qm_ui_assets qm_kit_icon_data qm_theme_font_data qm_gui_testing qm_runtime_testing)
