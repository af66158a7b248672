# The monitor dialog and the configuration file's adapters, in this process under Wine, with the
# dialog template compiled into the test program.
add_executable(monitor_win_tests ${CMAKE_CURRENT_LIST_DIR}/monitor_dialog_test.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/monitor_config_test.cpp
                                 ${PROJECT_SOURCE_DIR}/resources/monitor_dialog.rc)
target_include_directories(monitor_win_tests PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/resources)
target_link_libraries(monitor_win_tests PRIVATE huxel_logic win_test_support)
tessel_warnings(monitor_win_tests)
add_test(NAME win.monitor COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_unmanaged.sh $<TARGET_FILE:monitor_win_tests>)
set_tests_properties(win.monitor PROPERTIES TIMEOUT 300)
# The same at 150 % scaling (LogPixels 144) in a prefix of its own: the template's layout, the headers
# and the columns at the list's DPI.
add_test(NAME win.monitor_150 COMMAND ${CMAKE_CURRENT_LIST_DIR}/at_150_percent.sh $<TARGET_FILE:monitor_win_tests>)
set_tests_properties(win.monitor_150 PROPERTIES TIMEOUT 300)

# Time per log row at 100 and at 5,000 rows; built only, run by hand inside a Wine session:
#   scripts/wine-session -- tests/win/run_unmanaged.sh build/windows/bin/monitor_row_bench.exe
add_executable(monitor_row_bench ${PROJECT_SOURCE_DIR}/tests/bench/monitor_row_bench.cpp
                                 ${PROJECT_SOURCE_DIR}/resources/monitor_dialog.rc)
target_include_directories(monitor_row_bench PRIVATE ${PROJECT_SOURCE_DIR}/resources)
target_link_libraries(monitor_row_bench PRIVATE huxel_monitor)
tessel_warnings(monitor_row_bench)
tessel_windows_code(monitor_row_bench)
