# Unit tests of the capture library's portable logic.
add_executable(capture_unit_tests capture_action_engine_test.cpp capture_device_masks_test.cpp
                                  capture_driver_protocol_test.cpp capture_key_decoder_test.cpp
                                  capture_library_test.cpp)
target_link_libraries(capture_unit_tests PRIVATE huxel_logic test_support GTest::gtest_main)
tessel_warnings(capture_unit_tests)
gtest_discover_tests(capture_unit_tests)

# The native scenario player: every capture scenario of scenarios/ played on the logic, on virtual
# time and on real time.
add_executable(scenario_player_unit_tests scenario_player_test.cpp scenario_player_real_time_test.cpp)
target_link_libraries(scenario_player_unit_tests PRIVATE scenario_player GTest::gtest_main)
target_compile_definitions(scenario_player_unit_tests PRIVATE TESSEL_SCENARIO_DIR="${PROJECT_SOURCE_DIR}/scenarios")
tessel_warnings(scenario_player_unit_tests)
gtest_discover_tests(scenario_player_unit_tests)
