# The real Huxel64.dll in a test host, against the simulated filter driver (a prefix of its own).
add_executable(capture_win_tests ${CMAKE_CURRENT_LIST_DIR}/capture_library_test.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/capture_engine_test.cpp)
target_include_directories(capture_win_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(capture_win_tests PRIVATE win_test_support)
tessel_warnings(capture_win_tests)
add_dependencies(capture_win_tests Huxel64 huxelsim_driver)
add_test(NAME win.capture_library
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec --fresh-prefix $<TARGET_FILE:capture_win_tests>)
set_tests_properties(win.capture_library PROPERTIES TIMEOUT 600)

# The monitor through the real library: a private copy of Huxel64.dll with its own Huxel.ini.
add_executable(capture_monitor_tests ${CMAKE_CURRENT_LIST_DIR}/capture_monitor_test.cpp)
target_include_directories(capture_monitor_tests PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/resources)
target_link_libraries(capture_monitor_tests PRIVATE huxel_logic win_test_support)
tessel_warnings(capture_monitor_tests)
add_dependencies(capture_monitor_tests Huxel64 huxelsim_driver)
# Unmanaged windows: Wine would wait about 2 s at every destruction of the monitor otherwise.
add_test(NAME win.capture_monitor COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec --fresh-prefix --unmanaged
                                          $<TARGET_FILE:capture_monitor_tests>)
set_tests_properties(win.capture_monitor PROPERTIES TIMEOUT 600)
