# The tests of the Windows build, included by tests/CMakeLists.txt when the
# target is Windows.  Each part is a block of its own.

# --- The Qt tests under Wine ---------------------------------------------
# Every Windows program CTest runs goes through tests/lib/wine-run, with the
# settings file below: the build's Wine folder (its prefix made once, the
# display of the run), and where Qt's DLLs, Qt's plugins and MinGW's runtime
# DLLs are, so that nothing is copied beside the programs.  The Qt tests
# run on Qt's Windows platform, on a virtual X display that the fixture
# wine_display starts once per CTest run and ends after the last test that
# needs it.
set(wine_dir ${CMAKE_BINARY_DIR}/wine)
set(wine_settings ${wine_dir}/settings)
# The game links the compiler's own libraries in; Qt's DLLs need them as
# DLLs, from the compiler's folders.
set(mingw_dll_dirs)
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}")
    message(WARNING "${CMAKE_CXX_COMPILER} knows no ${dll}: the Qt tests will not start under Wine")
    continue()
  endif()
  get_filename_component(dll_dir ${dll_path} DIRECTORY)
  get_filename_component(dll_dir ${dll_dir} REALPATH)
  list(APPEND mingw_dll_dirs "'${dll_dir}'")
endforeach()
list(REMOVE_DUPLICATES mingw_dll_dirs)
list(JOIN mingw_dll_dirs " " mingw_dll_dirs)
file(GENERATE OUTPUT ${wine_settings} CONTENT
"# Made by tests/windows.cmake for tests/lib/wine-run.
wine_dir='${wine_dir}'
wine_dll_dirs=('$<TARGET_FILE_DIR:Qt6::Core>' ${mingw_dll_dirs})
wine_plugin_dir='$<TARGET_FILE_DIR:Qt6::QWindowsIntegrationPlugin>/..'
wine_desktop='$<TARGET_FILE:wine_desktop>'
")
# Each program on a Wine desktop of its own (tests/lib/wine_desktop.cpp),
# so that tests run side by side do not take the keys from one another.
add_executable(wine_desktop lib/wine_desktop.cpp)
target_link_options(wine_desktop PRIVATE -static)
set(wine_run ${CMAKE_CURRENT_SOURCE_DIR}/lib/wine-run)
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run} ${wine_settings})
# What tests/CMakeLists.txt gives its Qt tests as their environment: here
# nothing (wine-run chooses Qt's Windows platform).
set(offscreen_environment)

add_test(NAME wine-display-start COMMAND ${wine_run} ${wine_settings} --start)
add_test(NAME wine-display-stop COMMAND ${wine_run} ${wine_settings} --stop)
set_tests_properties(wine-display-start PROPERTIES FIXTURES_SETUP wine_display TIMEOUT 120
  SKIP_REGULAR_EXPRESSION "wine-run: skipped")
set_tests_properties(wine-display-stop PROPERTIES FIXTURES_CLEANUP wine_display TIMEOUT 60)

# The Qt tests of this folder, once tests/CMakeLists.txt has added them: each
# needs the run's display, and a missing wine or Xvfb makes it a skip.
function(wine_qt_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(FILTER tests INCLUDE REGEX "^tst_")
  set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine_display
    SKIP_REGULAR_EXPRESSION "wine-run: skipped")
endfunction()
# A block below may run a Windows program the same way:
#   add_test(NAME ... COMMAND ${wine_run} ${wine_settings} PROGRAM.exe ...)
# --- end of the Qt tests under Wine ---------------------------------------

# What a Windows player downloads (packaging/windows/): the program's own
# resources and subsystem read back from QuorvexPro.exe; the zip and the
# installer made with cpack from this build and tried under Wine, each in a
# fresh Wine prefix of its own under this folder (tests/winpackage.py).
# Each skips (77) without its tools.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME winresource-exe COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/winresource.py
    --exe $<TARGET_FILE:QuorvexPro> ${PROJECT_SOURCE_DIR}/assets/pictures/app.ico)
  set_tests_properties(winresource-exe PROPERTIES TIMEOUT 60)

  # The name and version the packages carry: the program's title and the
  # project's version.
  file(STRINGS ${PROJECT_SOURCE_DIR}/app/Identity.h winpackage_title REGEX "ApplicationTitle = ")
  if(NOT winpackage_title MATCHES "QStringLiteral\\(\"([^\"]+)\"\\)")
    message(FATAL_ERROR "app/Identity.h: cannot read ApplicationTitle")
  endif()
  set(winpackage_title ${CMAKE_MATCH_1})
  # Where the program finds Qt and MinGW's DLLs when run from the build: what
  # it loads from there is what the zip's folder must hold.
  set(winpackage_dll_path $<TARGET_FILE_DIR:Qt6::Core>)
  foreach(dll IN ITEMS libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(dll_folder "${dll_path}" DIRECTORY)
    list(APPEND winpackage_dll_path ${dll_folder})
  endforeach()
  set(winpackage_reference --reference $<TARGET_FILE:QuorvexPro>
    $<TARGET_FILE_DIR:Qt6::QWindowsIntegrationPlugin>/.. ${winpackage_dll_path})
  foreach(package IN ITEMS zip installer)
    set(reference --icon ${PROJECT_SOURCE_DIR}/assets/pictures/app.ico)
    if(package STREQUAL "zip")
      set(reference ${winpackage_reference})
    endif()
    add_test(NAME windows-${package} COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/winpackage.py
      ${package} ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/winpackage-${package}
      ${winpackage_title} ${PROJECT_VERSION} ${reference})
  endforeach()
  # The zip takes 25 s, the installer 55 s (its cpack half of it) on an idle
  # machine.
  set_tests_properties(windows-zip PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
  set_tests_properties(windows-installer PROPERTIES TIMEOUT 420 SKIP_RETURN_CODE 77)
endif()

# --- The game played under Wine ------------------------------------------
# The game played under Wine in a virtual X display (tests/wine_game.py): its
# windows' captions and client areas as Windows gives them, a game won, lost
# and given up, the keys on US, French and Russian layouts, and each window
# compared with the Linux build's, whose program the Linux build directory
# holds (scripts/lib/windows.sh passes it); without it the comparisons skip.
set(QUORVEX_LINUX_PROGRAM "" CACHE FILEPATH
  "The Linux build's QuorvexPro, whose windows the Windows build's are compared with under Wine")
# What Windows tells of its windows and its clipboard, run beside the game;
# on its own, with no DLL to find.
add_executable(windowinfo windowinfo.cpp)
target_link_options(windowinfo PRIVATE -static)
set_target_properties(windowinfo PROPERTIES AUTOMOC OFF)
if(Python3_Interpreter_FOUND)
  # The game runs from the player's folder as the build installs it, made
  # afresh by the test; its Wine prefix is made on the first run and kept.
  add_test(NAME wine-game COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/wine_game.py
    --install ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
    ${CMAKE_CURRENT_BINARY_DIR}/wine-game/QuorvexPro $<TARGET_FILE:windowinfo>
    ${CMAKE_CURRENT_BINARY_DIR}/wine-game/prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-game/pictures
    "${QUORVEX_LINUX_PROGRAM}")
  set_tests_properties(wine-game PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
# --- end of the game played under Wine -----------------------------------

# tests/README.md has a row for every entry of this build, in its tables of
# the Windows build.
if(Python3_Interpreter_FOUND)
  add_test(NAME readme-entries COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/readme_entries.py
    ${CMAKE_CTEST_COMMAND} ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/README.md windows)
  set_tests_properties(readme-entries PROPERTIES TIMEOUT 60)
endif()
