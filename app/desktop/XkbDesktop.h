#pragma once

#include <cstdint>
#include <vector>

#include "Desktop.h"

// A desktop whose keymap is XKB's, X11 or Wayland: what a key is marked with
// is read from the keysyms on its levels, the keys known by XKB's key codes
// (the kernel's key number plus 8).
class XkbDesktop : public Desktop {
public:
    int digitOnKey(const QKeyEvent &event) override;
    char letterMarkedOnKey(const QKeyEvent &event) override;
    bool layoutTypesLatinLetters(const QKeyEvent &event) override;

    // The keysyms on the first `levels` levels of each key from
    // `firstKeycode` on, in the layout in use when `event` was pressed; a
    // key's list is empty where it has none.  Empty where the desktop's
    // keymap cannot be read.
    virtual std::vector<std::vector<uint32_t>> keySymbols(const QKeyEvent &event, uint32_t firstKeycode, int count,
                                                          int levels) = 0;
};
