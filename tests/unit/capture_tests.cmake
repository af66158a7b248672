# Unit tests of the capture library's portable logic.
add_executable(capture_unit_tests capture_action_engine_test.cpp capture_device_masks_test.cpp
                                  capture_driver_protocol_test.cpp capture_key_decoder_test.cpp
                                  capture_library_test.cpp capture_driver_wait_test.cpp)
target_link_libraries(capture_unit_tests PRIVATE huxel_logic test_support GTest::gtest_main)
tessel_warnings(capture_unit_tests)
gtest_discover_tests(capture_unit_tests)

# The scan code and extended flag of every key the engine strokes.
add_executable(capture_scan_code_tests capture_key_scan_codes_test.cpp)
target_link_libraries(capture_scan_code_tests PRIVATE huxel_logic GTest::gtest_main)
tessel_warnings(capture_scan_code_tests)
gtest_discover_tests(capture_scan_code_tests)
