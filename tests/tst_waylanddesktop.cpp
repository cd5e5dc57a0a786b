#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

#include <linux/input-event-codes.h>

#include "FakeCompositor.h"
#include "app/WindowKeeper.h"
#include "app/desktop/WaylandDesktop.h"
#include "xdg-shell-client-protocol.h"

namespace {
// A plain window that counts what Qt delivered to it: once Qt has a release,
// every event the compositor sent before it has reached the program.
class CountingWindow : public QRasterWindow {
public:
    int mouseReleases = 0, keyReleases = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ++mouseReleases;
        else if (event->type() == QEvent::KeyRelease)
            ++keyReleases;
        return QRasterWindow::event(event);
    }
    void paintEvent(QPaintEvent *) override {}
};

// Qt Test's own waits turn the event loop without letting it block, and the
// program reads its compositor's events just before the loop blocks.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

wl_proxy *surfaceOf(QWindow *window)
{
    return static_cast<wl_proxy *>(QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window));
}

uint32_t surfaceId(QWindow *window)
{
    wl_proxy *surface = surfaceOf(window);
    return surface ? wl_proxy_get_id(surface) : 0;
}

// The seat version whose events the program's pointer and keyboard
// listeners have a function for: the newest pointer event that this build's
// headers define (seat 6 and 7 brought no event the program hears).
constexpr uint32_t SeatEventsCovered =
#if defined(WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION)
    WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION;
#elif defined(WL_POINTER_AXIS_VALUE120_SINCE_VERSION)
    WL_POINTER_AXIS_VALUE120_SINCE_VERSION;
#else
    7;
#endif

QByteArray bindsSaid(const std::vector<FakeCompositor::Bind> &binds)
{
    QByteArray said = "binds:";
    for (const auto &bind : binds)
        said += ' ' + QByteArray::fromStdString(bind.interface) + ' ' + QByteArray::number(bind.version) + ';';
    return said;
}

// Counts the key releases an object is sent, and the times the program hid
// it (not the compositor; hidden and shown again, a window has a new
// surface).
class WidgetWatch : public QObject {
public:
    int keyReleases = 0, hides = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        keyReleases += event->type() == QEvent::KeyRelease;
        hides += event->type() == QEvent::Hide && !event->spontaneous();
        return false;
    }
};

// Every request the program has sent so far has reached the compositor: a
// sync on a queue of the test's own is answered after them.
void syncWithCompositor()
{
    auto *display = static_cast<wl_display *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    wl_event_queue *queue = wl_display_create_queue(display);
    wl_display_roundtrip_queue(display, queue);
    wl_event_queue_destroy(queue);
}

// What the compositor named on a box's surface before the box was hidden.
enum class Named { Keys, Press, ModalMark };

QByteArray seatsSaid(const FakeCompositor::Record &record)
{
    QByteArray said;
    for (const auto &seat : record.seats)
        said += QByteArray("seat [pointer ") + (seat.pointer ? "yes" : "no") + ", keyboard " +
                (seat.keyboard ? "yes" : "no") + "] ";
    for (const auto &violation : record.violations)
        said += QByteArray::fromStdString(violation) + "; ";
    return said;
}
} // namespace

Q_DECLARE_METATYPE(uint32_t)
Q_DECLARE_METATYPE(Named)

// The Wayland side of the desktop layer against a compositor whose every
// request the test sees.  One program, one connection: the cases run in
// order, and each says what the compositor offers by then.
class WaylandDesktopTest : public QObject {
    Q_OBJECT
public:
    explicit WaylandDesktopTest(FakeCompositor &compositor)
        : compositor(compositor)
    {
    }

private slots:
    void initTestCase();
    void devicesOnlyWhileTheSeatHasThem_data();
    void devicesOnlyWhileTheSeatHasThem();
    void keymapFromTheCompositor();
    void minimizeGoesBackWithoutActivation();
    void tokenCarriesThePlayersPress_data();
    void tokenCarriesThePlayersPress();
    void tokenNamesTheWindowTheKeysWentTo();
    void unansweredTokenEndsTheWait();
    void minimizeStaysWhereTheCompositorListsIt();
    void bindsTheVersionItCovers_data();
    void bindsTheVersionItCovers();
    void minimizedUnderABoxWatchedUntilBack_data();
    void minimizedUnderABoxWatchedUntilBack();
    void modalMarkGoesWithItsSurface_data();
    void modalMarkGoesWithItsSurface();
    void boxShownAgainIsNamedAfresh_data();
    void boxShownAgainIsNamedAfresh();

private:
    Desktop &desktop() { return Desktop::here(); }
    // Qt binds the seat as the application starts, the program at its
    // first turn of the event loop: the second seat is the program's.
    static std::optional<FakeCompositor::Seat> programsSeat(const FakeCompositor::Record &record)
    {
        if (record.seats.size() < 2)
            return std::nullopt;
        return record.seats[1];
    }
    const std::vector<FakeCompositor::Bind> &bindsOfANewSide();
    bool seatHas(bool pointer, bool keyboard)
    {
        const auto seat = programsSeat(compositor.record());
        return seat && seat->pointer == pointer && seat->keyboard == keyboard;
    }

    // GNOME's shell protocol offered, and bound by the program's side (and
    // by any other side, on the same turn of the event loop).
    bool gtkShellBound()
    {
        compositor.offerGtkShell();
        const bool bound = waitUntil([this] {
            const auto binds = compositor.record().binds;
            return std::any_of(binds.cbegin(), binds.cend(),
                               [](const FakeCompositor::Bind &bind) { return bind.interface == "gtk_shell1"; });
        });
        syncWithCompositor();
        return bound;
    }
    std::unique_ptr<CountingWindow> showBox()
    {
        auto box = std::make_unique<CountingWindow>();
        box->setTransientParent(&window);
        box->resize(120, 80);
        box->setTitle("box");
        box->show();
        if (!QTest::qWaitForWindowExposed(box.get()) || !surfaceId(box.get()))
            return nullptr;
        syncWithCompositor();
        return box;
    }

    FakeCompositor &compositor;
    CountingWindow window;
};

void WaylandDesktopTest::initTestCase()
{
    QCOMPARE(typeid(desktop()), typeid(WaylandDesktop));
    window.resize(200, 150);
    window.setTitle("fixture");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(surfaceId(&window) != 0);
    QVERIFY2(waitUntil([this] { return programsSeat(compositor.record()).has_value(); }),
             seatsSaid(compositor.record()).constData());
}

void WaylandDesktopTest::devicesOnlyWhileTheSeatHasThem_data()
{
    // In order: the seat comes and its devices come and go.
    QTest::addColumn<uint32_t>("capabilities");
    QTest::addColumn<bool>("pointer");
    QTest::addColumn<bool>("keyboard");
    QTest::newRow("a seat with a keyboard only") << uint32_t(FakeCompositor::Keyboard) << false << true;
    QTest::newRow("a mouse plugged in") << uint32_t(FakeCompositor::Keyboard | FakeCompositor::Pointer) << true
                                        << true;
    QTest::newRow("the keyboard unplugged") << uint32_t(FakeCompositor::Pointer) << true << false;
    QTest::newRow("a keyboard plugged in again")
        << uint32_t(FakeCompositor::Keyboard | FakeCompositor::Pointer) << true << true;
}

void WaylandDesktopTest::devicesOnlyWhileTheSeatHasThem()
{
    QFETCH(uint32_t, capabilities);
    QFETCH(bool, pointer);
    QFETCH(bool, keyboard);
    compositor.setSeatCapabilities(capabilities);
    // A device asked for is asked in the same turn as the one the row waits
    // for, and reaches the compositor first.
    QVERIFY2(waitUntil([&] { return seatHas(pointer, keyboard); }), seatsSaid(compositor.record()).constData());
    QVERIFY2(compositor.record().violations.empty(), seatsSaid(compositor.record()).constData());
}

void WaylandDesktopTest::keymapFromTheCompositor()
{
    // The compositor's keymap is its default one, US English; it comes with
    // the keyboard just plugged in again, a moment after the keyboard.
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier);
    std::vector<std::vector<uint32_t>> symbols;
    waitUntil([&] {
        symbols = static_cast<XkbDesktop &>(desktop()).keySymbols(press, KEY_Q + 8, 2, 2);
        return !symbols.empty();
    });
    QCOMPARE(symbols.size(), size_t(2));
    QCOMPARE(symbols[0], (std::vector<uint32_t>{XKB_KEY_q, XKB_KEY_Q}));
    QCOMPARE(symbols[1], (std::vector<uint32_t>{XKB_KEY_w, XKB_KEY_W}));
}

void WaylandDesktopTest::minimizeGoesBackWithoutActivation()
{
    // The compositor lists minimize, but without activation the program
    // could not bring a minimized window back when the player asks for it.
    compositor.listMinimize(true);
    const int toplevels = compositor.record().toplevels;
    QVERIFY(!desktop().minimizeMayStay());
    QCOMPARE(compositor.record().toplevels, toplevels);
}

void WaylandDesktopTest::tokenCarriesThePlayersPress_data()
{
    QTest::addColumn<bool>("key");
    QTest::addColumn<bool>("pointerLeaves");
    QTest::addColumn<uint32_t>("press");
    QTest::newRow("a click") << false << false << uint32_t(5001);
    QTest::newRow("a key") << true << false << uint32_t(6001);
    QTest::newRow("a click, then the pointer leaves") << false << true << uint32_t(7001);
}

void WaylandDesktopTest::tokenCarriesThePlayersPress()
{
    QFETCH(bool, key);
    QFETCH(bool, pointerLeaves);
    QFETCH(uint32_t, press);
    compositor.offerActivation();
    const uint32_t surface = surfaceId(&window);
    // The release comes after the press, with a serial of its own: a
    // compositor makes a token only for the press.
    if (key) {
        const int seen = window.keyReleases;
        compositor.typeKey(surface, press, press + 1);
        QVERIFY(waitUntil([&] { return window.keyReleases > seen; }));
    } else {
        const int seen = window.mouseReleases;
        compositor.click(surface, press, press + 1);
        QVERIFY(waitUntil([&] { return window.mouseReleases > seen; }));
    }
    if (pointerLeaves)
        compositor.pointerLeaves(press + 2);

    QVERIFY(desktop().activate(&window));
    const FakeCompositor::Record record = compositor.record();
    QVERIFY(!record.tokens.empty());
    const FakeCompositor::TokenRequest &token = record.tokens.back();
    QVERIFY(token.committed);
    QCOMPARE(token.serial, press);
    QCOMPARE(token.surface, surface);
    QVERIFY(!record.activations.empty());
    QCOMPARE(record.activations.back().token, "token-" + std::to_string(record.tokens.size() - 1));
    QCOMPARE(record.activations.back().surface, surface);
}

void WaylandDesktopTest::tokenNamesTheWindowTheKeysWentTo()
{
    // The press was on the fixture; then the desktop took the fixture away
    // (minimized with its box) and brought the box back with the keys.  A
    // compositor may grant a token only to the window it has active: the
    // token names the box, with the press's serial, to bring the fixture back.
    compositor.offerActivation();
    CountingWindow box;
    box.resize(120, 80);
    box.setTitle("box");
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const uint32_t fixtureSurface = surfaceId(&window), boxSurface = surfaceId(&box);
    const int seen = window.mouseReleases;
    compositor.click(fixtureSurface, 9001, 9002);
    QVERIFY(waitUntil([&] { return window.mouseReleases > seen; }));
    compositor.pointerLeaves(9003);
    QWindow *keysWentTo = nullptr;
    desktop().onKeysMoved([&keysWentTo](QWindow *to) { keysWentTo = to; });
    compositor.keysMoveTo(boxSurface);
    const bool heard = waitUntil([&] { return keysWentTo == &box; });
    desktop().onKeysMoved({});
    QVERIFY(heard);

    QVERIFY(desktop().activate(&window));
    const FakeCompositor::Record record = compositor.record();
    QCOMPARE(record.tokens.back().serial, uint32_t(9001));
    QCOMPARE(record.tokens.back().surface, boxSurface);
    QCOMPARE(record.activations.back().surface, fixtureSurface);
}

void WaylandDesktopTest::unansweredTokenEndsTheWait()
{
    // A compositor that never answers costs the player a second, not the game.
    compositor.answerTokens(false);
    const int seen = window.mouseReleases;
    compositor.click(surfaceId(&window), 8001, 8002);
    QVERIFY(waitUntil([&] { return window.mouseReleases > seen; }));
    const size_t activations = compositor.record().activations.size();
    QElapsedTimer took;
    took.start();
    QVERIFY(!desktop().activate(&window));
    QCOMPARE_LT(took.elapsed(), 3000);
    QCOMPARE(compositor.record().activations.size(), activations);

    compositor.answerTokens(true);
    compositor.click(surfaceId(&window), 8003, 8004);
    QVERIFY(waitUntil([&] { return window.mouseReleases > seen + 1; }));
    QVERIFY(desktop().activate(&window));
    QCOMPARE(compositor.record().activations.size(), activations + 1);
}

void WaylandDesktopTest::minimizeStaysWhereTheCompositorListsIt()
{
    // With activation, the compositor is asked once, with a toplevel that is
    // never shown.
    const int toplevels = compositor.record().toplevels;
    QVERIFY(desktop().minimizeMayStay());
    QCOMPARE(compositor.record().toplevels, toplevels + 1);
    QVERIFY(desktop().minimizeMayStay());
    QCOMPARE(compositor.record().toplevels, toplevels + 1);
}

// Every bind a new Wayland side of the program makes from its start: its
// globals, then the shell it probes on the first minimize, all before the
// event loop turns again.  Qt and the program's own side bind only on a turn
// of the event loop, so every bind in that stretch is the new side's.  The
// side lives as long as the process: it hears the compositor on every turn
// from then on.
const std::vector<FakeCompositor::Bind> &WaylandDesktopTest::bindsOfANewSide()
{
    static std::unique_ptr<Desktop> side;
    static std::vector<FakeCompositor::Bind> binds;
    if (!side) {
        // The probe is made only with activation to bring a window back.
        compositor.offerActivation();
        const size_t before = compositor.record().binds.size();
        side = WaylandDesktop::connect();
        if (side)
            side->minimizeMayStay();
        const std::vector<FakeCompositor::Bind> all = compositor.record().binds;
        binds.assign(all.begin() + std::ptrdiff_t(before), all.end());
    }
    return binds;
}

void WaylandDesktopTest::bindsTheVersionItCovers_data()
{
    QTest::addColumn<QByteArray>("global");
    QTest::addColumn<uint32_t>("covered");
    QTest::newRow("the seat: the newest events its listeners have") << QByteArray("wl_seat") << SeatEventsCovered;
    QTest::newRow("the compositor: the probe's surface") << QByteArray("wl_compositor") << uint32_t(1);
    QTest::newRow("activation: tokens") << QByteArray("xdg_activation_v1") << uint32_t(1);
    QTest::newRow("the shell: the probe, where toplevels list their window actions")
        << QByteArray("xdg_wm_base") << uint32_t(XDG_TOPLEVEL_WM_CAPABILITIES_SINCE_VERSION);
}

// A compositor newer than the build offers newer versions than the program's
// listeners cover; the program asks for what they cover, and once.
void WaylandDesktopTest::bindsTheVersionItCovers()
{
    QFETCH(QByteArray, global);
    QFETCH(uint32_t, covered);
    const std::vector<FakeCompositor::Bind> &binds = bindsOfANewSide();
    const FakeCompositor::Record record = compositor.record();
    const auto offered = record.offered.find(global.toStdString());
    QVERIFY2(offered != record.offered.end(), "the compositor does not offer it");
    QCOMPARE_GT(offered->second, covered);
    std::vector<uint32_t> asked;
    for (const auto &bind : binds) {
        if (bind.interface == global.toStdString())
            asked.push_back(bind.version);
    }
    QVERIFY2(asked == std::vector<uint32_t>{covered}, bindsSaid(binds).constData());
}

void WaylandDesktopTest::minimizedUnderABoxWatchedUntilBack_data()
{
    QTest::addColumn<bool>("broughtBack");
    QTest::newRow("the compositor brings the window back with its keys") << true;
    QTest::newRow("the compositor leaves it minimized: a new surface") << false;
}

// The player minimizes a window from Qt's title bar while a box is open over
// it; the box has the keys, as it had before.  The keeper asks the
// compositor to activate the window and watches: the box's keys tell
// nothing, only the window's own do.  Brought back, the window is where it
// was, on its surface; never brought back, it goes for a new one after the
// bound, and the box comes in front of it again.
void WaylandDesktopTest::minimizedUnderABoxWatchedUntilBack()
{
    QFETCH(bool, broughtBack);
    compositor.offerActivation();
    WindowKeeper keeper(desktop());
    qApp->installEventFilter(&keeper);
    QWidget window;
    window.setFixedSize(200, 150);
    window.setWindowTitle("under the box");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A box of a size of its own: a message box sizes itself to the screen,
    // and this compositor has no output.
    QDialog box(&window);
    box.setFixedSize(120, 80);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(QApplication::activeModalWidget(), &box);
    WidgetWatch windowWatch, boxWatch, boxKeys;
    window.installEventFilter(&windowWatch);
    box.installEventFilter(&boxWatch);
    box.windowHandle()->installEventFilter(&boxKeys);
    const uint32_t windowSurface = surfaceId(window.windowHandle()), boxSurface = surfaceId(box.windowHandle());

    // A key in the box gives it the keys, and the program a press to ask
    // for activation with.
    compositor.typeKey(boxSurface, 10001, 10002);
    QVERIFY(waitUntil([&] { return boxKeys.keyReleases > 0; }));
    QVERIFY(desktop().hasKeys(box.windowHandle()));
    const size_t activations = compositor.record().activations.size();
    window.windowHandle()->setWindowStates(Qt::WindowMinimized);   // as the title bar's button does
    QVERIFY(waitUntil([&] {
        const auto record = compositor.record();
        return record.activations.size() > activations && record.activations.back().surface == windowSurface;
    }));

    // The compositor has not brought the window back: the keeper watches
    // on for several looks, the window not drawn meanwhile.  (Qt's Wayland
    // side takes a minimize off the window's state as it asks for it.)
    const auto watching = [&] { return !window.updatesEnabled() && windowWatch.hides == 0; };
    QElapsedTimer looked;
    looked.start();
    waitUntil([&] { return !watching() || looked.elapsed() >= 300; });
    QVERIFY2(watching(), qPrintable(QStringLiteral("the watch ended after %1 ms, the window %2")
                                         .arg(looked.elapsed())
                                         .arg(windowWatch.hides ? "shown again" : "taken for back")));

    if (broughtBack) {
        compositor.keysMoveTo(windowSurface);
        QVERIFY(waitUntil([&] { return !watching(); }));
        QCOMPARE(window.windowHandle()->windowStates(), Qt::WindowNoState);
        QVERIFY(window.updatesEnabled());
        QCOMPARE(windowWatch.hides, 0);
        QCOMPARE(surfaceId(window.windowHandle()), windowSurface);
    } else {
        QVERIFY(waitUntil([&] { return windowWatch.hides > 0 && boxWatch.hides > 0; }));
        QVERIFY(window.isVisible());
        QVERIFY(box.isVisible());
        QCOMPARE(window.windowHandle()->windowStates(), Qt::WindowNoState);
        QVERIFY(window.updatesEnabled());
    }
}

void WaylandDesktopTest::modalMarkGoesWithItsSurface_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("the box hidden") << 0;
    QTest::newRow("the box's platform window destroyed") << 1;
    QTest::newRow("the box deleted") << 2;
}

void WaylandDesktopTest::modalMarkGoesWithItsSurface()
{
    // GNOME's object that marks a surface modal is let go when its surface
    // goes, however it goes, as mutter 43 and later allow (version 4).
    QFETCH(int, how);
    QVERIFY(gtkShellBound());
    std::unique_ptr<CountingWindow> box = showBox();
    QVERIFY(box);
    const uint32_t surface = surfaceId(box.get());
    const size_t before = compositor.record().modalMarks.size();
    // Told twice, as a box shown again from its own loop is: one mark.
    desktop().markModal(box.get());
    desktop().markModal(box.get());
    syncWithCompositor();
    FakeCompositor::Record record = compositor.record();
    QCOMPARE(record.modalMarks.size(), before + 1);
    QCOMPARE(record.modalMarks.back().surface, surface);
    QVERIFY(record.modalMarks.back().modal);
    QVERIFY(!record.modalMarks.back().released);

    if (how == 0)
        box->hide();
    else if (how == 1)
        box->destroy();
    else
        box.reset();
    syncWithCompositor();
    record = compositor.record();
    QCOMPARE(record.modalMarks.size(), before + 1);
    QVERIFY(record.modalMarks.back().released);
    QVERIFY2(record.violations.empty(), seatsSaid(record).constData());
}

void WaylandDesktopTest::boxShownAgainIsNamedAfresh_data()
{
    QTest::addColumn<Named>("named");
    QTest::newRow("the keys") << Named::Keys;
    QTest::newRow("a press") << Named::Press;
    QTest::newRow("the modal mark") << Named::ModalMark;
}

void WaylandDesktopTest::boxShownAgainIsNamedAfresh()
{
    // Hidden and shown again, the box is on a new surface, which often comes
    // at the old one's address and with its protocol id.  What the
    // compositor named on the old surface counts for nothing on the new one:
    // the compositor gave it no keys and no press, and it is not marked
    // modal until the program marks it.  Each cycle gives the allocator a
    // chance to hand the old address out again.
    QFETCH(Named, named);
    QVERIFY(gtkShellBound());
    compositor.offerActivation();
    compositor.setSeatCapabilities(FakeCompositor::Pointer | FakeCompositor::Keyboard);
    QVERIFY(waitUntil([this] { return seatHas(true, true); }));
    std::unique_ptr<CountingWindow> box = showBox();
    QVERIFY(box);
    constexpr int Cycles = 6;
    int addressesBack = 0;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        const uint32_t serial = 20001 + 10 * uint32_t(cycle);
        if (named == Named::Keys) {
            compositor.keysMoveTo(surfaceId(box.get()));
            QVERIFY(waitUntil([&] { return desktop().hasKeys(box.get()); }));
        } else if (named == Named::Press) {
            const int seen = box->mouseReleases;
            compositor.click(surfaceId(box.get()), serial, serial + 1);
            QVERIFY(waitUntil([&] { return box->mouseReleases > seen; }));
        } else {
            desktop().markModal(box.get());
        }
        const wl_proxy *oldSurface = surfaceOf(box.get());
        box->hide();
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        syncWithCompositor();
        addressesBack += surfaceOf(box.get()) == oldSurface;
        const uint32_t surface = surfaceId(box.get());

        if (named == Named::Keys) {
            QVERIFY2(!desktop().hasKeys(box.get()), qPrintable(QString("cycle %1").arg(cycle)));
        } else if (named == Named::Press) {
            QVERIFY(desktop().activate(&window));
            QVERIFY2(compositor.record().tokens.back().surface != surface, qPrintable(QString("cycle %1").arg(cycle)));
        } else {
            const size_t before = compositor.record().modalMarks.size();
            desktop().markModal(box.get());
            syncWithCompositor();
            const FakeCompositor::Record record = compositor.record();
            QVERIFY2(record.modalMarks.size() == before + 1, qPrintable(QString("cycle %1").arg(cycle)));
            QCOMPARE(record.modalMarks.back().surface, surface);
            QVERIFY(record.modalMarks.back().modal);
            QVERIFY2(record.modalMarks[before - 1].released, qPrintable(QString("cycle %1").arg(cycle)));
            QVERIFY2(record.violations.empty(), seatsSaid(record).constData());
        }
    }
    qInfo("The box's new surface came at its old one's address in %d of %d cycles.", addressesBack, Cycles);
}

int main(int argc, char **argv)
{
    // The compositor's socket goes in a runtime folder of this run's own,
    // and the program finds only it, drawing no title bar of its own.
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    for (const char *setting : {"QT_WAYLAND_SHELL_INTEGRATION", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION",
                                "QT_WAYLAND_DECORATION", "QT_SCALE_FACTOR", "DISPLAY"})
        qunsetenv(setting);

    FakeCompositor compositor;
    std::string why;
    if (!compositor.start(why)) {
        std::printf("SKIP: %s\n", why.c_str());
        return 77;
    }
    compositor.setSeatCapabilities(FakeCompositor::Keyboard);
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        std::printf("SKIP: Qt's Wayland platform (qt6-wayland) is not installed\n");
        return 77;
    }
    WaylandDesktopTest test(compositor);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_waylanddesktop.moc"
