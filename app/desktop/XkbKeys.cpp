/*
 * Looks up keysyms through a short-lived xkb state that serves only to turn the group into a
 * layout for each key; the levels are then read from the keymap itself, so held modifiers play no
 * part.
 */
#include "XkbKeys.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>

std::vector<std::vector<uint32_t>> XkbKeys::symbols(xkb_keymap *keymap, uint32_t group, uint32_t firstKeycode,
                                                    int count, int levels)
{
    if (!keymap || count <= 0)
        return {};
    const std::unique_ptr<xkb_state, void (*)(xkb_state *)> state(xkb_state_new(keymap), xkb_state_unref);
    if (!state)
        return {};
    // The group as the locked one: xkb brings it into the keymap's range,
    // and each key into its own.
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, group);
    std::vector<std::vector<uint32_t>> keys(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) {
        const xkb_keycode_t keycode = firstKeycode + uint32_t(index);
        const xkb_layout_index_t layout = xkb_state_key_get_layout(state.get(), keycode);
        // A keycode without a layout keeps its empty row, so row n still belongs to firstKeycode +
        // n.
        if (layout == XKB_LAYOUT_INVALID)
            continue;
        for (int level = 0; level < levels; ++level) {
            const xkb_keysym_t *found = nullptr;
            const int number = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, xkb_level_index_t(level), &found);
            // A level the key lacks becomes NoSymbol, which keeps the row's indexes equal to
            // levels.
            keys[size_t(index)].push_back(number > 0 ? found[0] : XKB_KEY_NoSymbol);
        }
    }
    return keys;
}
