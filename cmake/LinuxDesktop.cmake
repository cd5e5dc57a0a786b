# The X11 and Wayland sides of the desktop layer, included from the top.
#
# What a key carries on the layout in use is read with libxkbcommon from the
# desktop's keymap: on X11 the X server's (xkbcommon-x11, over Qt's own
# connection), on Wayland the compositor's.  On Wayland the program also
# binds the seat itself (see app/desktop/WaylandDesktop.h): it asks for
# activation tokens through the xdg-activation protocol of wayland-protocols
# and libwayland-client, and probes what the compositor's shell can do with a
# window.  A side left out leaves that desktop to Qt, and keys count as Qt
# reports them: a French player's top-row digits then do nothing.  So what a
# side needs is required here, and only an option leaves a side out.
option(QUORVEX_X11_DESKTOP "Read the X server's keyboard layouts (libxkbcommon-x11)" ON)
option(QUORVEX_WAYLAND_DESKTOP "Bind the Wayland seat for activation and the compositor's keymap" ON)

# Stops the configuration naming what is missing, the Debian package that
# brings it, and the options that build without the sides that need it.
function(quorvex_require found what package)
  if(NOT ${found})
    list(TRANSFORM ARGN PREPEND "-D")
    list(TRANSFORM ARGN APPEND "=OFF")
    list(JOIN ARGN " " switches)
    message(FATAL_ERROR "${what} is missing: install the Debian package ${package}, "
      "or configure with ${switches} to build without it (keys then count as Qt reports them)")
  endif()
endfunction()

if(QUORVEX_X11_DESKTOP OR QUORVEX_WAYLAND_DESKTOP)
  find_package(PkgConfig)
  quorvex_require(PKG_CONFIG_FOUND "pkg-config" pkgconf QUORVEX_X11_DESKTOP QUORVEX_WAYLAND_DESKTOP)
  pkg_check_modules(XKBCOMMON IMPORTED_TARGET xkbcommon)
  quorvex_require(XKBCOMMON_FOUND "libxkbcommon" libxkbcommon-dev QUORVEX_X11_DESKTOP QUORVEX_WAYLAND_DESKTOP)
  target_sources(quorvex_ui PRIVATE app/desktop/XkbKeys.cpp app/desktop/XkbKeys.h
    app/desktop/XkbDesktop.cpp app/desktop/XkbDesktop.h)
  target_link_libraries(quorvex_ui PRIVATE PkgConfig::XKBCOMMON)
endif()

if(QUORVEX_X11_DESKTOP)
  pkg_check_modules(XKBCOMMON_X11 IMPORTED_TARGET xkbcommon-x11)
  quorvex_require(XKBCOMMON_X11_FOUND "libxkbcommon-x11" libxkbcommon-x11-dev QUORVEX_X11_DESKTOP)
  target_sources(quorvex_ui PRIVATE app/desktop/X11Desktop.cpp app/desktop/X11Desktop.h)
  target_compile_definitions(quorvex_ui PRIVATE QUORVEX_HAVE_XKB_X11)
  target_link_libraries(quorvex_ui PRIVATE PkgConfig::XKBCOMMON_X11)
endif()

if(QUORVEX_WAYLAND_DESKTOP)
  pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
  quorvex_require(WAYLAND_CLIENT_FOUND "libwayland-client" libwayland-dev QUORVEX_WAYLAND_DESKTOP)
  pkg_get_variable(wayland_scanner wayland-scanner wayland_scanner)
  quorvex_require(wayland_scanner "wayland-scanner" libwayland-dev QUORVEX_WAYLAND_DESKTOP)
  pkg_get_variable(wayland_protocols_dir wayland-protocols pkgdatadir)
  # Each protocol's client header and code, made by wayland-scanner: asking
  # for activation, and the probe of what the compositor's shell can do.
  set(wayland_protocol_files
    ${wayland_protocols_dir}/staging/xdg-activation/xdg-activation-v1.xml
    ${wayland_protocols_dir}/stable/xdg-shell/xdg-shell.xml)
  foreach(xml IN LISTS wayland_protocol_files)
    if(NOT EXISTS "${xml}")
      set(wayland_protocol_missing TRUE)
    endif()
  endforeach()
  if(NOT wayland_protocols_dir OR wayland_protocol_missing)
    quorvex_require(FALSE "wayland-protocols (xdg-activation and xdg-shell)" wayland-protocols
      QUORVEX_WAYLAND_DESKTOP)
  endif()
  set(wayland_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  enable_language(C)
  foreach(xml IN LISTS wayland_protocol_files)
    get_filename_component(protocol ${xml} NAME_WE)
    add_custom_command(OUTPUT ${wayland_generated}/${protocol}-client-protocol.h
      COMMAND ${wayland_scanner} client-header ${xml} ${wayland_generated}/${protocol}-client-protocol.h
      DEPENDS ${xml})
    add_custom_command(OUTPUT ${wayland_generated}/${protocol}-protocol.c
      COMMAND ${wayland_scanner} private-code ${xml} ${wayland_generated}/${protocol}-protocol.c
      DEPENDS ${xml})
    target_sources(quorvex_ui PRIVATE ${wayland_generated}/${protocol}-client-protocol.h
      ${wayland_generated}/${protocol}-protocol.c)
  endforeach()
  target_sources(quorvex_ui PRIVATE app/desktop/WaylandDesktop.cpp app/desktop/WaylandDesktop.h)
  target_compile_definitions(quorvex_ui PRIVATE QUORVEX_WAYLAND_SEAT)
  # The title-bar buttons of a GNOME session come from the desktop portal,
  # on the session bus.
  target_link_libraries(quorvex_ui PRIVATE PkgConfig::WAYLAND_CLIENT Qt6::DBus)
endif()
