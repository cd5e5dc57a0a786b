#pragma once

#include <QWidget>

#include "Design.h"
#include "FormBuilder.h"

class WindowRegistry;
class MessageService;
class RandomSource;

// What every window may ask of the program around it.
struct Services {
    WindowRegistry &windows;
    MessageService &messages;
    RandomSource &random;
};

enum class FrameStyle { FixedSingle, FixedDialog };

struct WindowDesign {
    QString caption{};
    int clientWidth = 0, clientHeight = 0;   // twips
    int left = 0, top = 0;                   // design position of the client area, twips
    QColor background{};
    QString icon{};                           // built-in picture name
    FrameStyle frame = FrameStyle::FixedSingle;
    QString accessibleDescription{};          // what a screen reader reads as the window opens
};

// One top-level window: fixed size, its controls built from its design.
class Form : public QWidget {
    Q_OBJECT
public:
    Form(Services &services, const WindowDesign &window, const DesignTable &controls);

    // Runs once per creation, after the controls are built and before the
    // window is first seen.
    virtual void Form_Load() {}

    const ControlSet &controls() const { return controls_; }
    // The table the controls were built from, in design order.
    const DesignTable &designTable() const { return design_; }

protected:
    // The window's keys, each standing for a click on one of its controls.
    void bindKeys(const KeyTable &keys) { controls_.addKeys(keys); }
    // The keys arrive as key presses, after the focused control has passed
    // them on, so that a screen reader hears each one first and can keep its
    // own keys from the game.
    void keyPressEvent(QKeyEvent *event) override;

    // The title bar's close box: each window decides what it means.
    virtual void closeBox() = 0;
    void closeEvent(QCloseEvent *event) override;

    Services &services_;
    DesignTable design_;
    ControlSet controls_;
};
