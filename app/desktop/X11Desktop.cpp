#include "X11Desktop.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <QtGui/qguiapplication_platform.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "XkbKeys.h"

std::unique_ptr<Desktop> X11Desktop::connect()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    return std::unique_ptr<Desktop>(new X11Desktop(connection));
}

std::vector<std::vector<uint32_t>> X11Desktop::keySymbols(const QKeyEvent &event, uint32_t firstKeycode, int count,
                                                          int levels)
{
    auto *connection = static_cast<xcb_connection_t *>(connection_);
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return {};
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return {};
    // Read afresh each time: a player may switch layouts, or change them with
    // setxkbmap, at any moment, and a press asks only a few times.
    const std::unique_ptr<xkb_context, void (*)(xkb_context *)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                        xkb_context_unref);
    if (!context)
        return {};
    const std::unique_ptr<xkb_keymap, void (*)(xkb_keymap *)> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    // The X event's state carries the effective group in bits 13 and 14.
    const uint32_t group = (event.nativeModifiers() >> 13) & 3;
    return XkbKeys::symbols(keymap.get(), group, firstKeycode, count, levels);
}

