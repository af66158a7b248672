# Release form of the Windows build, for the deliverables and everything built with them: code compiled
# for size (a tray program and a key-record handler spend their time waiting, not computing), each
# function in its own section so the linker drops what nothing calls, and debug information that
# scripts/package moves into separate files beside the stripped binaries.
add_compile_options("$<$<CONFIG:Release>:-Os;-g;-ffunction-sections>")
add_link_options("$<$<CONFIG:Release>:-Wl,--gc-sections>")

# The two deliverables only: an uncaught exception ends them with abort() itself instead of the C++
# runtime's verbose handler. That handler prints the exception's demangled type to standard error,
# which neither a windowed program nor a library loaded by one has, and it links in the whole
# demangler: about 45 KB of each binary. Test programs keep the message.
set(tessel_deliverable "$<IN_LIST:$<TARGET_PROPERTY:NAME>,Tessel;Huxel64>")
add_link_options(
  "$<$<AND:$<CONFIG:Release>,${tessel_deliverable}>:-Wl,--defsym,_ZN9__gnu_cxx27__verbose_terminate_handlerEv=abort>")

# Every Windows source parses windows.h and the standard headers again: about 2 s of each file's
# compile in the release form. Windows targets reuse one precompiled header of them instead
# (tessel_windows_code); the portable logic is left to its own includes.
set(TESSEL_WINDOWS_HEADERS <windows.h> ${TESSEL_STANDARD_HEADERS})
tessel_add_header_target(tessel_windows_headers ${TESSEL_WINDOWS_HEADERS})
function(tessel_windows_code target)
  target_precompile_headers(${target} REUSE_FROM tessel_windows_headers)
endfunction()
