#pragma once

#include <memory>

#include "Desktop.h"

// Windows: the system draws the title bars and keeps boxes over their
// windows, Qt asks it for activation, and the keys are known by their
// virtual keys, which the keyboard layout gives them: the top row's keys are
// the digits' on every layout (AZERTY's "&" key is VK_1), and the letter keys
// are their Latin letters' on layouts of other scripts (the Russian "й" key
// is VK_Q).
class WindowsDesktop : public Desktop {
public:
    // Null where Qt does not run on Windows' window system (its offscreen
    // platform, say).
    static std::unique_ptr<Desktop> connect();

    int digitOnKey(const QKeyEvent &event) override;
    char letterMarkedOnKey(const QKeyEvent &event) override;
    bool layoutTypesLatinLetters(const QKeyEvent &event) override;
    bool prefersSystemFonts() const override;
};
