# The tests of the Windows build, included by tests/CMakeLists.txt when the
# target is Windows.  The Qt tests run under Wine (tests/lib/wine-run is the
# emulator CTest runs every Windows program with).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/lib/wine-run)
set(offscreen_environment)
