#pragma once

#include <memory>

#include "XkbDesktop.h"

// An X server and its window manager: the window manager draws the title
// bars and keeps boxes over their windows, Qt asks it for activation; the
// program reads the keyboard's layouts from the X server.
class X11Desktop : public XkbDesktop {
public:
    // Null where Qt has no X connection.  Built only with xkbcommon-x11.
    static std::unique_ptr<Desktop> connect();

    std::vector<std::vector<uint32_t>> keySymbols(const QKeyEvent &event, uint32_t firstKeycode, int count,
                                                  int levels) override;

private:
    explicit X11Desktop(void *connection) : connection_(connection) {}
    void *connection_;
};
