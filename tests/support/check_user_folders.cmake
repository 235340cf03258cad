# cmake -P check_user_folders.cmake, in the sealed run's environment.
# The last test of a run: the user's folders, as sealed_test_run.cmake
# listed them before the run, are unchanged.

include("${CMAKE_CURRENT_LIST_DIR}/user_folders.cmake")

set(root "$ENV{VORLANE_TEST_RUN_ROOT}")
if(root STREQUAL "" OR NOT EXISTS "${root}/user-folders.before")
  message(FATAL_ERROR "the run was not sealed: ${root}/user-folders.before is missing")
endif()
file(STRINGS "${root}/user-folders" user_folders)
file(READ "${root}/user-folders.before" before)
vorlane_user_folders_listing(after ${user_folders})
if(NOT before STREQUAL after)
  file(WRITE "${root}/user-folders.after" "${after}")
  message(FATAL_ERROR "the test run changed the user's folders:\nbefore:\n${before}\nafter:\n${after}")
endif()
list(JOIN user_folders ", " names)
message(STATUS "untouched: ${names}")
