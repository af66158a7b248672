# The tray program's firmware access (firmware/win) over real COM against the simulated firmware.
# Every call sequence runs in a probe process of its own: COM security and the WMI connection exist
# once per process.
add_executable(firmware_wmi_probe WIN32 ${CMAKE_CURRENT_LIST_DIR}/firmware_wmi_probe.cpp)
target_link_libraries(firmware_wmi_probe PRIVATE firmware_win shell32)
tessel_warnings(firmware_wmi_probe)
tessel_windows_code(firmware_wmi_probe)

add_executable(firmware_wmi_tests ${CMAKE_CURRENT_LIST_DIR}/firmware_wmi_test.cpp)
target_link_libraries(firmware_wmi_tests PRIVATE firmware_win win_process advapi32 gtest_main)
tessel_warnings(firmware_wmi_tests)
add_dependencies(firmware_wmi_tests firmware_wmi_probe tessel_firmware_sim firmware_sim_tables)
add_test(NAME win.firmware_wmi
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec --fresh-prefix $<TARGET_FILE:firmware_wmi_tests>)
set_tests_properties(win.firmware_wmi PROPERTIES TIMEOUT 600)
