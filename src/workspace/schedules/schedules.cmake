# The schedule engine: the tick, the runs, the event triggers and the
# to-do reminders.
target_sources(qm_workspace PRIVATE
  schedules/automation.cpp
  schedules/test_runs.cpp
  schedules/repo_watch.cpp
  schedules/test_summary.cpp
  schedules/schedules_view.cpp)

qm_test(qm_workspace_schedules_tests GUI
  SOURCES
    schedules/tests/automation_test.cpp
    schedules/tests/schedules_view_test.cpp
    schedules/tests/test_runs_test.cpp
    schedules/tests/test_summary_test.cpp
  DEPS qm_workspace qm_github_testing qm_kit_icon_data qm_gui_testing qm_runtime_testing)
