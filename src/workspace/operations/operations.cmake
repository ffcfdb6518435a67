# The root view's operations: settings values, dialogs, tasks, chat lists and
# the housekeeping rules.
target_sources(qm_workspace PRIVATE
  operations/typed_settings.cpp
  operations/storage_removal.cpp
  operations/tasks.cpp
  operations/chat_lists.cpp
  operations/housekeeping.cpp
  operations/dialogs.cpp
  operations/comparison.cpp
  operations/operation_notices.cpp
  operations/network_drives.cpp
  operations/fix_tasks.cpp
  operations/pr_tasks.cpp
  operations/refresh.cpp
  operations/confirmations.cpp
  operations/task_operations.cpp
  operations/task_worktrees.cpp
  operations/copies.cpp
  operations/storage_measure.cpp
  operations/folder_pickers.cpp
  operations/inbox_requests.cpp
  operations/list_operations.cpp
  operations/palette_pick.cpp
  operations/view_requests.cpp
  operations/element_callbacks.cpp
  operations/files_requests.cpp)
target_link_libraries(qm_workspace PUBLIC qm_env qm_git qm_ui)
target_link_libraries(qm_workspace PRIVATE qm_preview qm_browser)

qm_test(qm_workspace_ops_tests GUI
  SOURCES
    operations/tests/typed_settings_test.cpp
    operations/tests/tasks_test.cpp
    operations/tests/chat_lists_test.cpp
    operations/tests/housekeeping_test.cpp
    operations/tests/storage_removal_test.cpp
    operations/tests/dialogs_test.cpp
    operations/tests/refresh_test.cpp
    operations/tests/confirmations_test.cpp
    operations/tests/task_operations_test.cpp
    operations/tests/task_worktrees_test.cpp
    operations/tests/pr_tasks_test.cpp
    operations/tests/copies_test.cpp
    operations/tests/storage_measure_test.cpp
    operations/tests/folder_pickers_test.cpp
    operations/tests/comparison_test.cpp
    operations/tests/network_drives_test.cpp
    operations/tests/palette_pick_test.cpp
    operations/tests/view_requests_test.cpp
    operations/tests/element_callbacks_test.cpp
    operations/tests/files_requests_test.cpp
  DEPS qm_workspace qm_gui_testing qm_runtime_testing)
