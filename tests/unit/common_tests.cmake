# The portable helpers below every room: the byte reader's bounds and the hexadecimal texts.
add_executable(common_unit_tests ${CMAKE_CURRENT_LIST_DIR}/common_byte_reader_test.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/common_hex_test.cpp)
target_link_libraries(common_unit_tests PRIVATE tessel_common GTest::gtest_main)
tessel_warnings(common_unit_tests)
gtest_discover_tests(common_unit_tests)
