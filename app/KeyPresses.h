#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

class QKeyEvent;

// What a key press means, on whatever keyboard and however busy the machine.
//
// Once per press: a key held down repeats, and only a repeat that is marked
// as one can be told from a fresh press.  On X11, Qt marks a repeat only when
// the repeat's release and press are both already waiting when it reads the
// release, which a busy machine does not guarantee; the X server gives the
// two one timestamp, though.  So a press whose timestamp is that of the same
// key's last release is a repeat, whenever it arrives, and it goes on marked
// as one to every widget.  (On Wayland, Qt makes the repeats itself and marks
// them.)
//
// Layouts: see meanings().
class KeyPresses : public QObject {
    Q_OBJECT
public:
    // Watches every key event of the program; once per program.
    static void install();

    // The keys a press may stand for, the key as Qt reports it first:
    //  - a key that carries a digit on its first two levels also stands for
    //    that digit, with or without Shift: on AZERTY and on the Czech layout
    //    the top row types its digits with Shift, and players press it either
    //    way; on US, Shift and the 1 key still press 1;
    //  - Ctrl and a key that types a letter of another script (Cyrillic,
    //    Greek) stand for Ctrl and the Latin letter on that key of a US
    //    keyboard, which is how those layouts' users reach Ctrl+Q elsewhere.
    // Nothing else: Shift does not widen other keys, and the keypad stands
    // for its digits only with NumLock on.
    static QList<QKeySequence> meanings(const QKeyEvent &event);

    // Whether a key press is Return or keypad Enter, which press the focused
    // button as Space does.
    static bool isReturn(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    KeyPresses() = default;
};
