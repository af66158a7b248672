# Every scenario file played on the real binaries by the Wine player (sim/player/win), in two groups
# that run side by side, each in a prefix of its own: the files that start Tessel.exe, and the files
# that speak to Huxel64.dll alone. Within a group the files play one after another.
file(GLOB scenario_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scenarios/*.scn)
set(tessel_scenarios)
set(library_scenarios)
foreach(file IN LISTS scenario_files)
  file(STRINGS ${file} starts REGEX "^start")
  if(starts)
    list(APPEND tessel_scenarios ${file})
  else()
    list(APPEND library_scenarios ${file})
  endif()
endforeach()
add_test(NAME e2e.scenarios.tessel
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec --fresh-prefix $<TARGET_FILE:wine_player> ${tessel_scenarios})
add_test(NAME e2e.scenarios.library
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-exec --fresh-prefix $<TARGET_FILE:wine_player> ${library_scenarios})
set_tests_properties(e2e.scenarios.tessel e2e.scenarios.library PROPERTIES TIMEOUT 600)
