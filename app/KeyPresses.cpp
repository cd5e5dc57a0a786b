#include "KeyPresses.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>

#include <algorithm>
#include <array>
#include <vector>

#include "desktop/Desktop.h"

namespace {
// The letter keys of a PC keyboard by the key codes that X11 and Wayland give
// them (XKB's numbering: the kernel's key number plus 8), with the letter
// each carries on a US keyboard: the letter printed on the key beside the
// other script's.
constexpr std::array<std::pair<quint32, char>, 26> UsLetterKeys{{
    {24, 'Q'}, {25, 'W'}, {26, 'E'}, {27, 'R'}, {28, 'T'}, {29, 'Y'}, {30, 'U'}, {31, 'I'}, {32, 'O'},
    {33, 'P'}, {38, 'A'}, {39, 'S'}, {40, 'D'}, {41, 'F'}, {42, 'G'}, {43, 'H'}, {44, 'J'}, {45, 'K'},
    {46, 'L'}, {52, 'Z'}, {53, 'X'}, {54, 'C'}, {55, 'V'}, {56, 'B'}, {57, 'N'}, {58, 'M'},
}};

bool isDigitKey(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }
bool isLatinLetterKey(int key) { return key >= Qt::Key_A && key <= Qt::Key_Z; }

// The keysyms on the first two levels of each key from `first` on, in the
// layout in use when `event` was pressed, as the desktop's keymap has them.
// Empty where it cannot be read.
std::vector<std::vector<uint32_t>> firstTwoLevels(const QKeyEvent &event, quint32 first, int count)
{
    return Desktop::here().keySymbols(event, first, count, 2);
}

// The digit that the key carries on its first two levels: an AZERTY
// player's "&" key carries 1 on its Shift level.
int digitOnOtherLevel(const QKeyEvent &event)
{
    const auto keys = firstTwoLevels(event, event.nativeScanCode(), 1);
    if (keys.empty())
        return -1;
    for (const uint32_t symbol : keys.front()) {
        // The Latin-1 keysyms of the digits are their characters.
        if (symbol >= '0' && symbol <= '9')
            return int(symbol - '0');
    }
    return -1;
}

int carriedDigit(const QKeyEvent &event)
{
    if (isDigitKey(event.key()))
        return event.key() - Qt::Key_0;
    return digitOnOtherLevel(event);
}

// Whether the layout in use has no Latin letter on the letter keys (Russian,
// Greek); false where that cannot be asked.
bool layoutWithoutLatinLetters(const QKeyEvent &event)
{
    constexpr quint32 first = 24, last = 58;
    const auto keys = firstTwoLevels(event, first, int(last - first + 1));
    if (keys.empty())
        return false;
    return std::none_of(keys.cbegin(), keys.cend(), [](const std::vector<uint32_t> &levels) {
        const uint32_t symbol = levels.empty() ? 0 : levels.front();
        return (symbol >= 'a' && symbol <= 'z') || (symbol >= 'A' && symbol <= 'Z');
    });
}

// Qt reports Ctrl and a key of a non-Latin layout as what the key types
// (Qt turns to a Latin layout only when the keyboard has one as well): a
// Cyrillic letter, or on the Greek layout's Q key a semicolon.
int latinLetterOnKey(const QKeyEvent &event)
{
    const int key = event.key();
    if (isLatinLetterKey(key) || key <= 0 || key > 0xffff)
        return 0;
    const auto onKey = std::find_if(UsLetterKeys.cbegin(), UsLetterKeys.cend(),
                                    [&event](const auto &entry) { return entry.first == event.nativeScanCode(); });
    if (onKey == UsLetterKeys.cend())
        return 0;
    const bool otherScript = QChar(char16_t(key)).isLetter();
    if (!otherScript && !layoutWithoutLatinLetters(event))
        return 0;
    return Qt::Key_A + (onKey->second - 'A');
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
