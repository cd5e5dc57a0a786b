#include "KeyPresses.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>

#include "desktop/Desktop.h"

namespace {
bool isDigitKey(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }
bool isLatinLetterKey(int key) { return key >= Qt::Key_A && key <= Qt::Key_Z; }

int carriedDigit(const QKeyEvent &event)
{
    if (isDigitKey(event.key()))
        return event.key() - Qt::Key_0;
    // An AZERTY player's "&" key carries 1 on its Shift level.
    return Desktop::here().digitOnKey(event);
}

// Qt reports Ctrl and a key of a non-Latin layout as what the key types
// (Qt turns to a Latin layout only when the keyboard has one as well): a
// Cyrillic letter, or on the Greek layout's Q key a semicolon.
int latinLetterOnKey(const QKeyEvent &event)
{
    const int key = event.key();
    if (isLatinLetterKey(key) || key <= 0 || key > 0xffff)
        return 0;
    Desktop &desktop = Desktop::here();
    const char marked = desktop.letterMarkedOnKey(event);
    if (marked < 'A' || marked > 'Z')
        return 0;
    const bool otherScript = QChar(char16_t(key)).isLetter();
    if (!otherScript && desktop.layoutTypesLatinLetters(event))
        return 0;
    return Qt::Key_A + (marked - 'A');
}

KeyPresses *instance = nullptr;
QHash<quint32, quint64> lastRelease;
} // namespace

void KeyPresses::install()
{
    if (instance || !qApp)
        return;
    instance = new KeyPresses;
    instance->setParent(qApp);
    qApp->installEventFilter(instance);
}

QList<QKeySequence> KeyPresses::meanings(const QKeyEvent &event)
{
    QList<QKeySequence> keys{QKeySequence(event.keyCombination())};
    auto add = [&keys](const QKeySequence &key) {
        if (!keys.contains(key))
            keys << key;
    };
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (!(modifiers & ~Qt::ShiftModifier)) {
        if (const int digit = carriedDigit(event); digit >= 0)
            add(QKeySequence(Qt::Key(Qt::Key_0 + digit)));
    } else if (modifiers == Qt::ControlModifier) {
        if (const int letter = latinLetterOnKey(event))
            add(QKeySequence(Qt::CTRL | Qt::Key(letter)));
    }
    return keys;
}

bool KeyPresses::isReturn(const QKeyEvent &event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && !modifiers;
}

bool KeyPresses::eventFilter(QObject *receiver, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // A key event from the window system reaches its window first and is
    // passed on from there: it is judged once, at the window.  An event
    // without a timestamp was made up inside the program.
    auto *key = static_cast<QKeyEvent *>(event);
    if (!receiver->isWindowType() || key->timestamp() == 0)
        return false;
    const quint32 id = key->nativeScanCode() ? key->nativeScanCode() : quint32(key->key());
    if (event->type() == QEvent::KeyRelease) {
        lastRelease.insert(id, key->timestamp());
        return false;
    }
    const auto released = lastRelease.constFind(id);
    if (key->isAutoRepeat() || released == lastRelease.cend() || *released != key->timestamp())
        return false;
    // A repeat that Qt took for a fresh press goes on in its place, marked.
    QKeyEvent repeat(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                     key->nativeModifiers(), key->text(), true, key->count(), key->device());
    repeat.setTimestamp(key->timestamp());
    QCoreApplication::sendEvent(receiver, &repeat);
    key->setAccepted(repeat.isAccepted());
    return true;
}
