# Unit tests of the monitor's row and column texts.
add_executable(monitor_unit_tests ${CMAKE_CURRENT_LIST_DIR}/monitor_rows_test.cpp)
target_link_libraries(monitor_unit_tests PRIVATE monitor_logic GTest::gtest_main)
tessel_warnings(monitor_unit_tests)
gtest_discover_tests(monitor_unit_tests)
