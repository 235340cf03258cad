# Seals the whole test run from the user's own folders and the network:
# ctest reads sealed_test_run.cmake before any test runs, which points HOME,
# the XDG folders, the VORLANE_GUI_* folders and the public node's address
# at a fresh folder of this build tree's and a closed loopback port; every
# test inherits that environment. Every test requires the fixture
# "sealed_run" (vorlane_tests and vorlane_seal_tests ask for it), whose
# cleanup, sealed_run.user_folders_untouched, runs after all of them (also
# when ctest runs only some) and shows that the user's folders are as the run
# found them.

string(SHA1 build_tree_hash "${PROJECT_BINARY_DIR}")
string(SUBSTRING "${build_tree_hash}" 0 12 VORLANE_BUILD_TREE_TAG)
configure_file("${PROJECT_SOURCE_DIR}/tests/support/sealed_test_run.cmake.in"
               "${PROJECT_BINARY_DIR}/sealed_test_run.cmake" @ONLY)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES
             "${PROJECT_BINARY_DIR}/sealed_test_run.cmake")

add_test(NAME sealed_run.user_folders_untouched
         COMMAND "${CMAKE_COMMAND}" -P "${PROJECT_SOURCE_DIR}/tests/support/check_user_folders.cmake")
set_tests_properties(sealed_run.user_folders_untouched PROPERTIES FIXTURES_CLEANUP sealed_run LABELS sealed_run)
