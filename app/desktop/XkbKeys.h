#pragma once

#include <cstdint>
#include <vector>

struct xkb_keymap;

namespace XkbKeys {
// The keysyms on the first `levels` levels of each key from `firstKeycode`
// on, in the layout that `group` (the effective group the desktop reports,
// any of a keymap's four) selects.  A key with fewer layouts than the keymap
// takes the one its own out-of-range rule gives it (wrapped by default), as
// the desktop itself reads that key.
std::vector<std::vector<uint32_t>> symbols(xkb_keymap *keymap, uint32_t group, uint32_t firstKeycode, int count,
                                           int levels);
} // namespace XkbKeys
