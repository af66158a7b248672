# The simulated keyboard filter driver and huxelsim.exe. Each executable gets a prefix, and so a
# driver instance, of its own.
foreach(name driver_sim driver_tool)
  add_executable(${name}_tests ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(${name}_tests PRIVATE sim_driver_client win_process test_support gtest_main)
  tessel_warnings(${name}_tests)
  add_dependencies(${name}_tests huxelsim_driver)
  add_test(NAME win.${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec --fresh-prefix $<TARGET_FILE:${name}_tests>)
  set_tests_properties(win.${name} PROPERTIES TIMEOUT 300)
endforeach()
add_dependencies(driver_tool_tests huxelsim)
