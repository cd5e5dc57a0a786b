# The tests of the Windows build, included by tests/CMakeLists.txt when the
# target is Windows.  The Qt tests run under Wine (tests/lib/wine-run is the
# emulator CTest runs every Windows program with).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/lib/wine-run)
set(offscreen_environment)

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
