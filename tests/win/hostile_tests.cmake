# Another process sending Tessel.exe wild, replayed and flooding messages (a prefix of its own).
if(TARGET sim_driver_client)
  add_executable(hostile_neighbour_tests ${CMAKE_CURRENT_LIST_DIR}/hostile_neighbour_test.cpp)
  target_include_directories(hostile_neighbour_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(hostile_neighbour_tests PRIVATE win_test_support)
  tessel_warnings(hostile_neighbour_tests)
  add_dependencies(hostile_neighbour_tests Tessel Huxel64 huxelsim_driver fake_iexplore)
  add_test(NAME win.hostile_neighbour
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec --fresh-prefix $<TARGET_FILE:hostile_neighbour_tests>)
  set_tests_properties(win.hostile_neighbour PROPERTIES TIMEOUT 600)
endif()
