# Release form of the Windows build, for the deliverables and everything built with them: code compiled
# for size (a tray program and a key-record handler spend their time waiting, not computing), each
# function in its own section so the linker drops what nothing calls, and debug information that
# scripts/package moves into separate files beside the stripped binaries.
add_compile_options("$<$<CONFIG:Release>:-Os;-g;-ffunction-sections>")
add_link_options("$<$<CONFIG:Release>:-Wl,--gc-sections>")
