#include <QTest>

#include <xkbcommon/xkbcommon.h>

#include <memory>

#include <QKeyEvent>

#include "app/desktop/XkbDesktop.h"
#include "app/desktop/XkbKeys.h"

Q_DECLARE_METATYPE(uint32_t)

// What a key carries in the layout in use, read from a keymap of several
// layouts as a desktop sends it: each of the four groups is read as itself,
// and a group past the last wraps round as xkb does.
class XkbKeysTest : public QObject {
    Q_OBJECT
private slots:
    void keyInGroup_data();
    void keyInGroup();
    void nothingWithoutAKeymap();
    void whatAKeyIsMarkedWith_data();
    void whatAKeyIsMarkedWith();
};

namespace {
constexpr uint32_t KeyMarkedQ = 24, KeyOf1 = 10, KeyOf3 = 12, KeyMarkedN = 57, KeyOfSpace = 65;

struct Keymap {
    std::unique_ptr<xkb_context, void (*)(xkb_context *)> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                   xkb_context_unref};
    // Stays null when the layouts cannot be compiled, so a caller checks it before use.
    std::unique_ptr<xkb_keymap, void (*)(xkb_keymap *)> keymap{nullptr, xkb_keymap_unref};
    explicit Keymap(const char *layouts)
    {
        const xkb_rule_names names{"evdev", "pc105", layouts, nullptr, nullptr};
        keymap.reset(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
};
// The X11 and Wayland sides' reading of a press, on a keymap of the test's.
class KeymapDesktop : public XkbDesktop {
public:
    KeymapDesktop(xkb_keymap *keymap, uint32_t group) : keymap_(keymap), group_(group) {}
    std::vector<std::vector<uint32_t>> keySymbols(const QKeyEvent &, uint32_t firstKeycode, int count,
                                                  int levels) override
    {
        return XkbKeys::symbols(keymap_, group_, firstKeycode, count, levels);
    }

private:
    xkb_keymap *keymap_;
    uint32_t group_;
};
} // namespace

void XkbKeysTest::keyInGroup_data()
{
    QTest::addColumn<QByteArray>("layouts");
    QTest::addColumn<uint32_t>("group");
    QTest::addColumn<uint32_t>("keycode");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    // Values must have exactly their column's type: 0u, not 0, for uint32_t, and QByteArray, since
    // Qt Test stores a bare literal as a QString.
    QTest::newRow("first layout, US") << QByteArray("us,ru,gr") << 0u << KeyMarkedQ << QByteArray("q")
                                      << QByteArray("Q");
    QTest::newRow("second layout, Russian") << QByteArray("us,ru,gr") << 1u << KeyMarkedQ
                                            << QByteArray("Cyrillic_shorti") << QByteArray("Cyrillic_SHORTI");
    QTest::newRow("third layout, Greek") << QByteArray("us,ru,gr") << 2u << KeyMarkedQ << QByteArray("semicolon")
                                         << QByteArray("colon");
    QTest::newRow("fourth layout, French digits on Shift") << QByteArray("us,ru,gr,fr") << 3u << KeyOf1
                                                           << QByteArray("ampersand") << QByteArray("1");
    // Three layouts are groups 0 to 2, so group 4 becomes 4 % 3 = 1, the Russian one.
    QTest::newRow("a group past the last wraps round") << QByteArray("us,ru,gr") << 4u << KeyMarkedQ
                                                              << QByteArray("Cyrillic_shorti")
                                                              << QByteArray("Cyrillic_SHORTI");
    QTest::newRow("one layout: any group is it") << QByteArray("fr") << 1u << KeyOf1 << QByteArray("ampersand")
                                                 << QByteArray("1");
}

void XkbKeysTest::keyInGroup()
{
    QFETCH(QByteArray, layouts);
    QFETCH(uint32_t, group);
    QFETCH(uint32_t, keycode);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    Keymap made(layouts.constData());
    QVERIFY2(made.keymap, "xkeyboard-config's layouts (package xkb-data) could not be compiled");
    const auto keys = XkbKeys::symbols(made.keymap.get(), group, keycode, 1, 2);
    // One key with two levels was asked for, plain and Shift; a failed size check returns before
    // anything is indexed.
    QCOMPARE(keys.size(), size_t(1));
    QCOMPARE(keys.front().size(), size_t(2));
    // The names must be spelt as xkb spells them, case included: an unknown one turns into
    // NoSymbol.
    QCOMPARE(keys.front()[0], xkb_keysym_from_name(first.constData(), XKB_KEYSYM_NO_FLAGS));
    QCOMPARE(keys.front()[1], xkb_keysym_from_name(second.constData(), XKB_KEYSYM_NO_FLAGS));
}

void XkbKeysTest::nothingWithoutAKeymap()
{
    QVERIFY(XkbKeys::symbols(nullptr, 0, KeyMarkedQ, 1, 2).empty());
}

void XkbKeysTest::whatAKeyIsMarkedWith_data()
{
    QTest::addColumn<QByteArray>("layouts");
    QTest::addColumn<uint32_t>("group");
    QTest::addColumn<uint32_t>("keycode");
    QTest::addColumn<int>("digit");
    QTest::addColumn<char>("letter");
    QTest::addColumn<bool>("latinLayout");
    QTest::newRow("US 1 key") << QByteArray("us") << 0u << KeyOf1 << 1 << char(0) << true;
    QTest::newRow("AZERTY & key carries 1 with Shift") << QByteArray("fr") << 0u << KeyOf1 << 1 << char(0) << true;
    QTest::newRow("Czech s-caron key carries 3 with Shift") << QByteArray("cz") << 0u << KeyOf3 << 3 << char(0)
                                                            << true;
    QTest::newRow("US Q key") << QByteArray("us") << 0u << KeyMarkedQ << -1 << 'Q' << true;
    QTest::newRow("Russian short i key is marked Q") << QByteArray("us,ru") << 1u << KeyMarkedQ << -1 << 'Q'
                                                     << false;
    QTest::newRow("Russian te key is marked N") << QByteArray("ru") << 0u << KeyMarkedN << -1 << 'N' << false;
    QTest::newRow("Greek layout has no Latin letters") << QByteArray("gr") << 0u << KeyMarkedQ << -1 << 'Q'
                                                       << false;
    QTest::newRow("AZERTY types Latin letters") << QByteArray("fr") << 0u << KeyMarkedQ << -1 << 'Q' << true;
    QTest::newRow("the space bar carries nothing") << QByteArray("us") << 0u << KeyOfSpace << -1 << char(0)
                                                   << true;
}

void XkbKeysTest::whatAKeyIsMarkedWith()
{
    QFETCH(QByteArray, layouts);
    QFETCH(uint32_t, group);
    QFETCH(uint32_t, keycode);
    QFETCH(int, digit);
    QFETCH(char, letter);
    QFETCH(bool, latinLayout);
    Keymap made(layouts.constData());
    QVERIFY2(made.keymap, "xkeyboard-config's layouts (package xkb-data) could not be compiled");
    KeymapDesktop desktop(made.keymap.get(), group);
    const QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, keycode, 0, 0);
    QCOMPARE(desktop.digitOnKey(press), digit);
    QCOMPARE(desktop.letterMarkedOnKey(press), letter);
    QCOMPARE(desktop.layoutTypesLatinLetters(press), latinLayout);
}

QTEST_GUILESS_MAIN(XkbKeysTest)
#include "tst_xkbkeys.moc"
