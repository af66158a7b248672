# The native scenario player: every capture scenario of scenarios/ played on the logic, on virtual
# time and on real time.
add_executable(scenario_player_unit_tests scenario_player_test.cpp scenario_player_real_time_test.cpp
                                          scenario_player_timeline_test.cpp)
target_link_libraries(scenario_player_unit_tests PRIVATE scenario_player GTest::gtest_main)
target_compile_definitions(scenario_player_unit_tests PRIVATE TESSEL_SCENARIO_DIR="${PROJECT_SOURCE_DIR}/scenarios")
tessel_warnings(scenario_player_unit_tests)
gtest_discover_tests(scenario_player_unit_tests)
