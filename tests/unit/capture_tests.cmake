# Unit tests of the capture library's portable logic, and the native scenario player with the test
# that plays every capture scenario of scenarios/.
add_subdirectory(${PROJECT_SOURCE_DIR}/sim/player ${CMAKE_BINARY_DIR}/sim/player)

file(GLOB CAPTURE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/capture_*.cpp)
add_executable(capture_unit_tests ${CAPTURE_TEST_SOURCES})
target_link_libraries(capture_unit_tests PRIVATE huxel_logic scenario_player GTest::gtest_main)
target_compile_definitions(capture_unit_tests PRIVATE TESSEL_SCENARIO_DIR="${PROJECT_SOURCE_DIR}/scenarios")
tessel_warnings(capture_unit_tests)
gtest_discover_tests(capture_unit_tests)
