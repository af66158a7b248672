# The tray program's controller: start-up sequence, mode switching and its commands, hot keys.
add_executable(tray_controller_tests ${CMAKE_CURRENT_LIST_DIR}/startup_sequence_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/mode_switch_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/hot_keys_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/program_end_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/start_steps_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/end_requests_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/diagnostics_test.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/policy_events_test.cpp)
target_link_libraries(tray_controller_tests PRIVATE tray_logic GTest::gtest_main)
target_include_directories(tray_controller_tests PRIVATE ${CMAKE_BINARY_DIR}/generated)
tessel_warnings(tray_controller_tests)
gtest_discover_tests(tray_controller_tests)

# The notification-area icon: its bookkeeping, its message reactions and menu texts, its image files and
# which of its pictures each screen scale shows.
add_executable(tray_icon_tests ${CMAKE_CURRENT_LIST_DIR}/tray_icon_state_test.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/tray_reactions_test.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/tray_icon_files_test.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/tray_icon_sizes_test.cpp)
target_link_libraries(tray_icon_tests PRIVATE tray_logic GTest::gtest_main)
target_compile_definitions(tray_icon_tests PRIVATE TESSEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
tessel_warnings(tray_icon_tests)
gtest_discover_tests(tray_icon_tests)

# The tray's localized texts and the support page's address.
add_executable(tray_text_tests ${CMAKE_CURRENT_LIST_DIR}/tray_texts_test.cpp ${CMAKE_CURRENT_LIST_DIR}/support_url_test.cpp)
target_link_libraries(tray_text_tests PRIVATE tray_logic GTest::gtest_main)
tessel_warnings(tray_text_tests)
gtest_discover_tests(tray_text_tests)

# What the administrator's Group Policy values decide.
add_executable(tray_policy_tests ${CMAKE_CURRENT_LIST_DIR}/policy_test.cpp)
target_link_libraries(tray_policy_tests PRIVATE tray_logic GTest::gtest_main)
tessel_warnings(tray_policy_tests)
gtest_discover_tests(tray_policy_tests)

# The mode state file's rules: which folder and file its writers act on, when a file that refuses the
# update is still read, and what the installer's preset writes.
add_executable(tray_mode_file_tests ${CMAKE_CURRENT_LIST_DIR}/mode_file_rules_test.cpp)
target_link_libraries(tray_mode_file_tests PRIVATE tray_logic GTest::gtest_main)
tessel_warnings(tray_mode_file_tests)
gtest_discover_tests(tray_mode_file_tests)
