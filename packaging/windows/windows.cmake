# What a Windows player downloads: one folder with the program, the Qt and
# MinGW DLLs and the Qt plugins it loads and nothing more, and the licences
# of everything in it; CPack packs that folder as a portable zip and as an
# installer made with NSIS.  Included by packaging/CMakeLists.txt in place of
# the Linux packaging when the target is Windows.
#
# Qt is used under the LGPL v3, as DLLs beside the program rather than linked
# into it: a player can put their own build of Qt in their place, which the
# LGPL asks of a work combined with the library, where a static program would
# oblige us to ship its object files for relinking; and Qt's licence texts
# stay beside its DLLs.

# The names the installer shows, as the program itself has them.
file(STRINGS ${PROJECT_SOURCE_DIR}/app/Identity.h identity_lines REGEX "(ApplicationTitle|FanSite|AuthorEmail) = ")
foreach(name IN ITEMS ApplicationTitle FanSite AuthorEmail)
  if(NOT identity_lines MATCHES "${name} = QStringLiteral\\(\"([^\"]+)\"\\)")
    message(FATAL_ERROR "app/Identity.h: cannot read ${name}")
  endif()
  set(identity_${name} ${CMAKE_MATCH_1})
endforeach()
set(app_title ${identity_ApplicationTitle})

# The Qt DLLs the program imports, and the plugins Qt loads from the folder at
# run time: the Windows platform, the Windows style, and the JPEG and ICO
# readers of the built-in pictures (the program never probes the others).
# tests/winpackage.py checks under Wine that these and the MinGW DLLs below
# are exactly what the program loads.
set(windows_qt_libraries Qt6::Core Qt6::Gui Qt6::Widgets)
set(windows_qt_plugins Qt6::QWindowsIntegrationPlugin Qt6::QJpegPlugin Qt6::QICOPlugin)
# Qt 6.7 put a new Windows style in the old one's place.
foreach(style IN ITEMS Qt6::QModernWindowsStylePlugin Qt6::QWindowsVistaStylePlugin)
  if(TARGET ${style})
    list(APPEND windows_qt_plugins ${style})
    break()
  endif()
endforeach()
set(installed_dlls)
foreach(library IN LISTS windows_qt_libraries)
  install(FILES $<TARGET_FILE:${library}> DESTINATION .)
  list(APPEND installed_dlls $<TARGET_FILE_NAME:${library}>)
endforeach()
foreach(plugin IN LISTS windows_qt_plugins)
  get_target_property(plugin_type ${plugin} QT_PLUGIN_TYPE)
  install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${plugin_type})
  list(APPEND installed_dlls ${plugin_type}/$<TARGET_FILE_NAME:${plugin}>)
endforeach()

# The program has the compiler's libraries linked in, but Qt's DLLs import
# them, and MinGW's thread library, by name.  The compiler says where its own
# are; dpkg says which of Debian's packages brought each, whose copyright
# file is its licence (the GCC runtime library exception, MinGW-w64's).
set(mingw_packages)
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is; "
      "it comes with Debian's gcc-mingw-w64-x86-64-posix-runtime or mingw-w64-x86-64-dev")
  endif()
  file(REAL_PATH "${dll_path}" dll_path)
  install(FILES ${dll_path} DESTINATION .)
  list(APPEND installed_dlls ${dll})
  execute_process(COMMAND dpkg-query -S ${dll_path} OUTPUT_VARIABLE owner ERROR_QUIET)
  if(NOT owner MATCHES "^([^:,]+): ")
    message(FATAL_ERROR "dpkg-query -S names no Debian package for ${dll_path}, whose copyright file "
      "would be the licence shipped with it")
  endif()
  list(APPEND mingw_packages ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES mingw_packages)
foreach(package IN LISTS mingw_packages)
  install(FILES /usr/share/doc/${package}/copyright RENAME ${package}.txt DESTINATION licenses/MinGW-w64)
endforeach()

# Qt's licences: the texts of its source's LICENSES folder, and Debian's
# copyright file of qt6-base, which says which files each covers (the
# third-party code Qt bundles included).  scripts/windows keeps them in the
# Qt prefix as it builds Qt.  The commercial licence grants a player nothing
# and is left out.  A Qt without them still builds the program and its tests;
# only making the folder stops.
get_filename_component(windows_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
set(qt_licenses ${windows_qt_prefix}/licenses)
file(GLOB qt_license_texts ${qt_licenses}/*.txt)
list(FILTER qt_license_texts EXCLUDE REGEX "/LicenseRef-Qt-Commercial\\.txt$")
if(qt_license_texts AND EXISTS ${qt_licenses}/copyright)
  install(FILES ${qt_license_texts} DESTINATION licenses/Qt)
  install(FILES ${qt_licenses}/copyright RENAME copyright.txt DESTINATION licenses/Qt)
else()
  message(WARNING "${qt_licenses} has no licence texts or no copyright file: the Windows folder cannot be "
    "made from this Qt (scripts/windows builds one that has them)")
  install(CODE "message(FATAL_ERROR \"${qt_licenses} has no licence texts or no copyright file: "
    "Qt's DLLs may not be shipped without them (scripts/windows builds a Qt that has them)\")")
endif()

# The game's own copyright file, which covers the fonts compiled into it, and
# the fonts' licences as their makers wrote them; a note of what covers what.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright RENAME ${app_title}.txt DESTINATION licenses)
file(GLOB font_licenses ${PROJECT_SOURCE_DIR}/assets/fonts/*LICENSE*)
install(FILES ${font_licenses} DESTINATION licenses/fonts)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/licenses.txt.in ${CMAKE_CURRENT_BINARY_DIR}/licenses.txt @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/licenses.txt RENAME README.txt DESTINATION licenses)

# The packages carry the DLLs without their debugging information, as the
# program (CPACK_STRIP_FILES): a third less to download.  Only `cmake --install
# --strip` and cpack strip; a plain install copies them as they are.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(dll IN ITEMS ${installed_dlls})
      set(dll \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\${dll}\" RESULT_VARIABLE stripped)
      if(NOT stripped EQUAL 0)
        message(FATAL_ERROR \"${CMAKE_STRIP} could not strip \${dll}\")
      endif()
    endforeach()
  endif()")

# The zip unpacks to one folder, QuorvexPro-VERSION-win64, that runs where it
# lies; the installer puts the same folder in Program Files, with a
# Start-menu entry, an uninstaller and its entry among the installed programs.
set(CPACK_GENERATOR "ZIP;NSIS")
# The NSIS lines below reach the script with their backslashes as written.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME ${app_title})
set(CPACK_PACKAGE_VENDOR "Tobias Quillfeather")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${app_title})
set(CPACK_STRIP_FILES ON)
# One key for every version, so that a newer installer finds the older
# installation and removes it first.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${app_title})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for the 64-bit program: it writes the 64-bit view of the
# registry and needs no 32-bit layer (Debian's wine64 has none).  NSIS makes
# a 32-bit one unless the script names its target first, which CPack's
# script cannot be told to do: CPack is given its own script with that line
# in front, the rest as this CMake has it.
set(nsis_template ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${nsis_template} nsis_script)
string(FIND "${nsis_script}" "!define VERSION" first_command)
if(first_command EQUAL -1)
  message(FATAL_ERROR "${nsis_template} has no \"!define VERSION\" to put the installer's target before")
endif()
string(SUBSTRING "${nsis_script}" 0 ${first_command} nsis_head)
string(SUBSTRING "${nsis_script}" ${first_command} -1 nsis_rest)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/nsis/NSIS.template.in "${nsis_head}Target amd64-unicode\n  ${nsis_rest}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${nsis_template})
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_BINARY_DIR}/nsis ${CMAKE_MODULE_PATH})
set(CPACK_NSIS_PACKAGE_NAME ${app_title})
set(CPACK_NSIS_DISPLAY_NAME ${app_title})
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/pictures/app.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/pictures/app.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME ${app_title}.exe)
set(CPACK_NSIS_URL_INFO_ABOUT ${identity_FanSite})
set(CPACK_NSIS_CONTACT ${identity_AuthorEmail})
# The licence page shows the game's own terms.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/copyright)
# The Start-menu entry names the program where it lies, at the folder's top
# (CPACK_PACKAGE_EXECUTABLES would name it through a bin folder).
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\${app_title}.lnk\" \"$INSTDIR\\${app_title}.exe\"")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "  Delete \"$SMPROGRAMS\\$MUI_TEMP\\${app_title}.lnk\"")
# CPack's uninstaller removes the installation's key under the vendor's, but
# not the vendor's key, then empty.  Both go first here: the uninstaller has
# read the Start-menu folder from the uninstall key already.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
  "  DeleteRegKey SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\\${app_title}\"
  DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")
include(CPack)
