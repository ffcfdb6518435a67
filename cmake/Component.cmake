# qm_component(<name> LEVEL <n> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [UNITY])
#
# Declares the static library qm_<name>. Components are layered: a component
# may link only qm_ components of a strictly lower level, and the configure
# step fails on an upward or sideways link so that the layering cannot rot.
function(qm_component name)
  cmake_parse_arguments(ARG "UNITY;QT_AUTOMOC" "LEVEL" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT DEFINED ARG_LEVEL)
    message(FATAL_ERROR "component ${name} has no LEVEL")
  endif()
  set(target qm_${name})
  foreach(dep IN LISTS ARG_PUBLIC_DEPS ARG_PRIVATE_DEPS)
    if(dep MATCHES "^qm_")
      get_property(dep_level GLOBAL PROPERTY QM_LEVEL_${dep})
      if(dep_level STREQUAL "")
        message(FATAL_ERROR "${target} links ${dep}, which is not declared before it in src/CMakeLists.txt")
      endif()
      if(NOT dep_level LESS ARG_LEVEL)
        message(FATAL_ERROR "${target} (level ${ARG_LEVEL}) may not link ${dep} (level ${dep_level}): components depend only downwards")
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY QM_LEVEL_${target} ${ARG_LEVEL})
  # The include checker reads each component's folder and level from here.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY QM_COMPONENT_LEVELS "${ARG_LEVEL} ${folder} ${target}")
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_definitions(${target} PRIVATE QM_LOG_TARGET="${target}")
  if(ARG_QT_AUTOMOC)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  if(ARG_UNITY AND QM_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
  target_precompile_headers(${target} REUSE_FROM qm_pch)
endfunction()

# qm_write_component_levels(<file>)
#
# Writes one line per component, "<level> <folder under src> <target>", for
# the include checker, so that the levels are written only in the component
# declarations.
function(qm_write_component_levels file)
  get_property(lines GLOBAL PROPERTY QM_COMPONENT_LEVELS)
  list(JOIN lines "\n" text)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}\n" @ONLY)
endfunction()

# qm_test(<name> SOURCES ... DEPS ... [GUI])
#
# A GoogleTest executable registered with CTest. Tests always run headless;
# GUI tests get a main() that creates a QApplication on the offscreen platform.
function(qm_test name)
  if(NOT QM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE qm_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE QM_LOG_TARGET="${name}"
    QM_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}" QM_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  # Qt's own compile options (-fPIC) clash with the shared executable header,
  # so a test that reaches Qt through its components compiles without it.
  set(reaches_qt ${ARG_GUI})
  if(NOT reaches_qt)
    _qm_reaches_qt(reaches_qt ${ARG_DEPS})
  endif()
  if(NOT reaches_qt)
    target_precompile_headers(${name} REUSE_FROM qm_pch_exe)
  endif()
  # A login shell that reads a user's profile can take seconds; tests that
  # start agents read the login environment through it.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "SHELL=set:/bin/sh")
endfunction()

# Sets <var> to TRUE when one of the targets links a Qt target, directly or
# through the libraries it links.
function(_qm_reaches_qt var)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending dep)
    if(dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    if(dep MATCHES "^Qt6::")
      set(${var} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${dep} AND dep MATCHES "^qm_")
      get_target_property(libs ${dep} LINK_LIBRARIES)
      if(libs)
        list(APPEND pending ${libs})
      endif()
    endif()
  endwhile()
  set(${var} FALSE PARENT_SCOPE)
endfunction()
