# Our small window layer's RAII holders, run under Wine (oleaut32 frees what they hold). A prefix of
# its own, as for every test: Wine's helper processes in a shared one hold ctest's output pipe open.
add_executable(winui_win_tests ${CMAKE_CURRENT_LIST_DIR}/winui_raii_test.cpp)
target_link_libraries(winui_win_tests PRIVATE winui gtest_main)
tessel_warnings(winui_win_tests)
# Its counting COM object is never deleted through an interface pointer: COM interfaces have no
# virtual destructor by design.
target_compile_options(winui_win_tests PRIVATE -Wno-non-virtual-dtor)
add_test(NAME win.winui COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec --fresh-prefix $<TARGET_FILE:winui_win_tests>)
set_tests_properties(win.winui PROPERTIES TIMEOUT 120)
