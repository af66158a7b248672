# Precompiled headers shared by many targets: an object library compiles the header once, and the
# targets that use it name it with REUSE_FROM. A precompiled header is used only by a compilation with
# the options it was made with, so the library gets the warning options (-Wpedantic changes what the
# compiler predefines) and whatever form its users are compiled in.

# The standard headers most sources of this tree include.
set(TESSEL_STANDARD_HEADERS <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
                            <optional> <set> <span> <sstream> <string> <string_view> <thread> <utility> <vector>)

# tessel_add_header_target(NAME HEADER...): the object library NAME that precompiles the headers.
function(tessel_add_header_target name)
  set(anchor ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Compiles the precompiled header ${name}.\n")
  add_library(${name} OBJECT ${anchor})
  target_precompile_headers(${name} PRIVATE ${ARGN})
  tessel_warnings(${name})
endfunction()
