# Icons and assets, labels, links and the small widgets.
target_sources(qm_ui PRIVATE
  tip.cpp
  time_labels.cpp
  keystrokes.cpp
  links.cpp
  home_path.cpp
  file_icons.cpp
  file_pictures.cpp
  assets.cpp
  logo.cpp
  loader.cpp
  copy_button.cpp
  empty_state.cpp
  pill_tabs.cpp
  menu.cpp
  copy_notice.cpp
  release_image.cpp
  text_prompt.cpp)
target_link_libraries(qm_ui PRIVATE Qt6::Svg)


# The program's own icons and the agents' logos, embedded at build time in a
# target of their own that only programs and tests link; without it every
# icon path goes to the kit and no agent has a logo.
include(${CMAKE_CURRENT_SOURCE_DIR}/assets/own_icons.cmake)
qm_npm_package(qm_ui_lucide NAME lucide-static VERSION 1.62.0
  SHA512 581640fe6d8fbe41693061c3b6c05c9393f603d1b87a12e562ee06c30202726126d41bd85608f4d25083c4a4562e56cc94e89b2da8b0750f3c1b9a479125a0c0)
# CC0.
qm_npm_package(qm_ui_simple_icons NAME simple-icons VERSION 16.37.0
  SHA512 f26089221a4c60e2fd835dc65b9f4488bdec5572674c428609364569e925f54437428d12c158e72da27cd9089a1fc04a05da2e103ceb1cc5c85a1f1c048cb8f0)
# MIT (package.json and README; the package carries no licence file).
qm_npm_package(qm_ui_lobe_icons NAME @lobehub/icons-static-svg VERSION 1.107.0
  SHA512 78271ebfc3c69ad38c9baed2fdbccb1ccfd71fd5ce31b76fe4f5bc87681fa53ecef350db0fe773fbdd7e2393fd60f4b51dd2d75625c5b07647fe350106f24d70)

set(qm_ui_asset_dir ${CMAKE_CURRENT_BINARY_DIR}/assets)
set(qm_ui_own_files)
foreach(name IN LISTS qm_ui_own_icon_names)
  configure_file(${qm_ui_lucide}/icons/${name}.svg ${qm_ui_asset_dir}/own/icons/${name}.svg COPYONLY)
  list(APPEND qm_ui_own_files ${qm_ui_asset_dir}/own/icons/${name}.svg)
endforeach()
configure_file(${qm_ui_simple_icons}/icons/github.svg ${qm_ui_asset_dir}/own/icons/github.svg COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/assets/android.svg ${qm_ui_asset_dir}/own/icons/own/android.svg COPYONLY)
list(APPEND qm_ui_own_files ${qm_ui_asset_dir}/own/icons/github.svg ${qm_ui_asset_dir}/own/icons/own/android.svg)

# Each logo at 64 pixels square, its 24-unit view box and title kept.
set(qm_ui_logo_files)
foreach(pair claude:claude-color codex:codex-color gemini:gemini-color antigravity:antigravity-color cline:cline)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 key)
  list(GET pair 1 file)
  file(READ ${qm_ui_lobe_icons}/icons/${file}.svg svg)
  string(REPLACE "height=\"1em\"" "height=\"64\"" svg "${svg}")
  string(REPLACE "width=\"1em\"" "width=\"64\"" svg "${svg}")
  string(REPLACE " style=\"flex:none;line-height:1\"" "" svg "${svg}")
  file(CONFIGURE OUTPUT ${qm_ui_asset_dir}/logos/${key}.svg CONTENT "${svg}" @ONLY)
  list(APPEND qm_ui_logo_files ${qm_ui_asset_dir}/logos/${key}.svg)
endforeach()

add_library(qm_ui_assets STATIC assets/assets_data.cpp)
qt_add_resources(qm_ui_assets qm_ui_own_icons
  PREFIX /quillmarch/ui/own
  BASE ${qm_ui_asset_dir}/own
  OPTIONS -no-compress
  FILES ${qm_ui_own_files})
qt_add_resources(qm_ui_assets qm_ui_logos
  PREFIX /quillmarch/ui/logos
  BASE ${qm_ui_asset_dir}/logos
  OPTIONS -no-compress
  FILES ${qm_ui_logo_files})
target_link_libraries(qm_ui_assets PRIVATE Qt6::Core)
set_property(GLOBAL PROPERTY QM_LEVEL_qm_ui_assets 6)

qm_test(qm_ui_chrome_tests GUI
  SOURCES
    tests/tip_test.cpp
    tests/labels_test.cpp
    tests/links_test.cpp
    tests/file_icons_test.cpp
    tests/assets_test.cpp
    tests/widgets_test.cpp
    tests/text_prompt_test.cpp
  DEPS qm_ui qm_ui_assets qm_kit_icon_data qm_gui_testing qm_runtime_testing)
