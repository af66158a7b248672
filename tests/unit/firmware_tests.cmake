# The firmware command block and the SMBIOS walk.
add_executable(firmware_unit_tests ${CMAKE_CURRENT_LIST_DIR}/firmware_command_block_test.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/firmware_smbios_test.cpp)
target_link_libraries(firmware_unit_tests PRIVATE firmware_logic GTest::gtest_main)
tessel_warnings(firmware_unit_tests)
gtest_discover_tests(firmware_unit_tests)
