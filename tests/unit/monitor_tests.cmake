# Unit tests of the monitor's portable logic: row texts, log and dialog models, the configuration file,
# its encoding and the device table.
add_executable(monitor_unit_tests monitor_rows_test.cpp monitor_log_model_test.cpp monitor_model_test.cpp
                                  monitor_base64_test.cpp monitor_config_test.cpp monitor_device_table_test.cpp)
target_link_libraries(monitor_unit_tests PRIVATE monitor_logic test_support GTest::gtest_main)
tessel_warnings(monitor_unit_tests)
gtest_discover_tests(monitor_unit_tests)
