#include "XkbDesktop.h"

#include <QKeyEvent>

#include <algorithm>
#include <array>
#include <utility>

namespace {
// The letter keys of a PC keyboard by their key codes, with the letter each
// carries on a US keyboard: the letter printed on the key beside the other
// script's.
constexpr std::array<std::pair<uint32_t, char>, 26> UsLetterKeys{{
    {24, 'Q'}, {25, 'W'}, {26, 'E'}, {27, 'R'}, {28, 'T'}, {29, 'Y'}, {30, 'U'}, {31, 'I'}, {32, 'O'},
    {33, 'P'}, {38, 'A'}, {39, 'S'}, {40, 'D'}, {41, 'F'}, {42, 'G'}, {43, 'H'}, {44, 'J'}, {45, 'K'},
    {46, 'L'}, {52, 'Z'}, {53, 'X'}, {54, 'C'}, {55, 'V'}, {56, 'B'}, {57, 'N'}, {58, 'M'},
}};
constexpr uint32_t FirstLetterKey = 24, LastLetterKey = 58;

// The Latin-1 keysyms of digits and letters are their characters.
bool isLatinLetter(uint32_t symbol)
{
    return (symbol >= 'a' && symbol <= 'z') || (symbol >= 'A' && symbol <= 'Z');
}
} // namespace

int XkbDesktop::digitOnKey(const QKeyEvent &event)
{
    const auto keys = keySymbols(event, event.nativeScanCode(), 1, 2);
    if (keys.empty())
        return -1;
    for (const uint32_t symbol : keys.front()) {
        if (symbol >= '0' && symbol <= '9')
            return int(symbol - '0');
    }
    return -1;
}

char XkbDesktop::letterMarkedOnKey(const QKeyEvent &event)
{
    const auto onKey = std::find_if(UsLetterKeys.cbegin(), UsLetterKeys.cend(),
                                    [&event](const auto &entry) { return entry.first == event.nativeScanCode(); });
    return onKey == UsLetterKeys.cend() ? 0 : onKey->second;
}

bool XkbDesktop::layoutTypesLatinLetters(const QKeyEvent &event)
{
    const auto keys = keySymbols(event, FirstLetterKey, int(LastLetterKey - FirstLetterKey + 1), 1);
    if (keys.empty())
        return true;
    return std::any_of(keys.cbegin(), keys.cend(), [](const std::vector<uint32_t> &levels) {
        return !levels.empty() && isLatinLetter(levels.front());
    });
}
