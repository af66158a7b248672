# The tray program's Windows half hosted in a test (the notification-area icon against Wine's real
# shell) and its resources as built into Tessel.exe. The test carries Tessel's resources too.
set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/tessel.rc PROPERTIES OBJECT_DEPENDS "${TESSEL_RC_INPUTS}")
add_executable(tray_win_tests ${CMAKE_CURRENT_LIST_DIR}/tray_icon_test.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/tray_resources_test.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/tray_policy_reader_test.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/tray_support_page_test.cpp
                              ${PROJECT_SOURCE_DIR}/resources/tessel.rc)
target_include_directories(tray_win_tests PRIVATE ${PROJECT_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(tray_win_tests PRIVATE win_test_support)
tessel_warnings(tray_win_tests)
add_dependencies(tray_win_tests Tessel fake_iexplore)
# Its own screen too: it reads the icons that Wine draws into its notification area.
add_test(NAME win.tray COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec --fresh-prefix --own-display
                              $<TARGET_FILE:tray_win_tests>)
set_tests_properties(win.tray PROPERTIES TIMEOUT 300)

# The program's end: its owner, main dialog and tray's window, hosted with the controller over the
# recording ports of the unit tests. Unmanaged windows: each case runs and destroys a dialog.
add_executable(tray_end_win_tests ${CMAKE_CURRENT_LIST_DIR}/tray_end_test.cpp ${PROJECT_SOURCE_DIR}/resources/tessel.rc)
target_include_directories(tray_end_win_tests PRIVATE ${PROJECT_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(tray_end_win_tests PRIVATE win_test_support)
tessel_warnings(tray_end_win_tests)
add_test(NAME win.tray_end COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_unmanaged.sh $<TARGET_FILE:tray_end_win_tests>)
set_tests_properties(win.tray_end PROPERTIES TIMEOUT 300)
# The same at 150 % scaling (LogPixels 144) in a prefix of its own: the hidden main dialog's layout.
add_test(NAME win.tray_end_150 COMMAND ${CMAKE_CURRENT_LIST_DIR}/at_150_percent.sh $<TARGET_FILE:tray_end_win_tests>)
set_tests_properties(win.tray_end_150 PROPERTIES TIMEOUT 300)
