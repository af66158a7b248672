# The firmware protocol: the command block, the requests' bytes and the rules of the WMI calls.
add_executable(firmware_command_tests ${CMAKE_CURRENT_LIST_DIR}/firmware_command_block_test.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/firmware_commands_test.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/firmware_wmi_calls_test.cpp)
target_link_libraries(firmware_command_tests PRIVATE firmware_logic GTest::gtest_main)
tessel_warnings(firmware_command_tests)
gtest_discover_tests(firmware_command_tests)

# The SMBIOS walk.
add_executable(smbios_tests ${CMAKE_CURRENT_LIST_DIR}/firmware_smbios_test.cpp)
target_link_libraries(smbios_tests PRIVATE firmware_logic GTest::gtest_main)
tessel_warnings(smbios_tests)
gtest_discover_tests(smbios_tests)
