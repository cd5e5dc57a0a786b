#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QMutex>
#include <QPainter>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVersionNumber>
#include <QWaitCondition>

#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FakeCompositor.h"
#include "app/MessageService.h"
#include "app/desktop/QtTitleBar.h"
#include "app/desktop/WaylandDesktop.h"

// How wide the program makes a window for its caption, judged by what Qt's
// title bar draws.  The program runs as a Wayland client of a compositor the
// test makes (FakeCompositor), which keeps the pixels of every buffer the
// program commits: Qt draws its title bar into the same buffer as the
// window, so the caption is read off the bar as the compositor would show
// it.  A caption counts as whole where its pixels are those of the same
// caption in a window far wider; the least width at which it is whole is
// found by drawing it again and again.  The program's width must be no less
// (the caption would be cut) and only a few pixels more, the spare it keeps
// (a box no wider than it needs).
//
// Run with QT_WAYLAND_DECORATION=bradient (Qt's own bar) or =adwaita
// (GNOME's look, in Qt from 6.8 on; skipped before).  The player's GNOME
// setting comes from a desktop portal the test serves itself, on a D-Bus
// session bus of its own.

namespace {
// Where a caption's pixels lie in a title bar, and the pixels themselves.
struct Caption {
    QImage pixels;   // null: no caption drawn
    int left = 0, right = 0;   // columns in the window's frame, the right one past the last
};

class PlainWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(40, 90, 60)); }
};

// Qt Test's own waits turn the event loop without letting it block, and Qt's
// Wayland platform reads the compositor's events just before the loop blocks.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

uint32_t surfaceId(QWindow *window)
{
    auto *surface = static_cast<wl_proxy *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window));
    return surface ? wl_proxy_get_id(surface) : 0;
}

// The desktop portal's settings, as far as a title bar asks them: the
// player's GNOME button layout and GNOME's default title font, answered from a thread of its own on a
// connection of its own, as a portal in another process would.
class PortalStub : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    enum Answer { Plain, InTwoVariants, NotFound, Late };
    void set(const QString &layout, Answer answer)
    {
        QMutexLocker lock(&mutex_);
        layout_ = layout;
        answer_ = answer;
    }
    int reads() const
    {
        QMutexLocker lock(&mutex_);
        return reads_;
    }

public slots:
    QDBusVariant Read(const QString &space, const QString &key, const QDBusMessage &message)
    {
        QVariant value = valueOf(space, key, message);
        QMutexLocker lock(&mutex_);
        ++reads_;
        if (answer_ == InTwoVariants && value.isValid())
            return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
        return QDBusVariant(value);
    }
    QDBusVariant ReadOne(const QString &space, const QString &key, const QDBusMessage &message)
    {
        return QDBusVariant(valueOf(space, key, message));
    }
    QMap<QString, QVariantMap> ReadAll(const QStringList &spaces)
    {
        QMutexLocker lock(&mutex_);
        QMap<QString, QVariantMap> all;
        if (spaces.isEmpty() || spaces.contains(WmPreferences) || spaces.contains(QString())) {
            all[WmPreferences][ButtonLayout] = layout_;
            // GNOME's own title font, which Qt's GNOME bar takes from here.
            all[WmPreferences][QStringLiteral("titlebar-font")] = QStringLiteral("Cantarell Bold 11");
        }
        return all;
    }

private:
    static inline const QString WmPreferences = QStringLiteral("org.gnome.desktop.wm.preferences");
    static inline const QString ButtonLayout = QStringLiteral("button-layout");
    QVariant valueOf(const QString &space, const QString &key, const QDBusMessage &message)
    {
        QMutexLocker lock(&mutex_);
        if (space != WmPreferences || key != ButtonLayout || answer_ == NotFound) {
            message.setDelayedReply(true);
            QDBusConnection(Name)
                .send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                               QStringLiteral("no such setting")));
            return {};
        }
        if (answer_ == Late) {
            // Answered long after the program stopped waiting.
            message.setDelayedReply(true);
            QTimer::singleShot(1500, this, [message, layout = layout_] {
                QDBusConnection(Name)
                    .send(message.createReply(QVariant::fromValue(QDBusVariant(layout))));
            });
            return {};
        }
        return layout_;
    }

public:
    static inline const QString Name = QStringLiteral("portal stub");

private:
    mutable QMutex mutex_;
    QString layout_ = QStringLiteral("appmenu:close");
    Answer answer_ = Plain;
    int reads_ = 0;
};

// The portal's thread: the stub lives there, served by that thread's loop.
class PortalThread : public QThread {
public:
    explicit PortalThread(QString address)
        : address_(std::move(address))
    {
    }
    PortalStub *stub = nullptr;
    bool serving = false;
    // Registers the portal under its well-known name; false if the bus
    // would not have it.
    bool startServing()
    {
        start();
        QMutexLocker lock(&mutex_);
        while (!ready_)
            readyChanged_.wait(&mutex_);
        return serving;
    }
    // Takes the portal off the bus, as a session without one.
    void stopServing()
    {
        QMetaObject::invokeMethod(
            stub, [] { QDBusConnection(PortalStub::Name)
                           .unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")); },
            Qt::BlockingQueuedConnection);
    }
    void resumeServing()
    {
        QMetaObject::invokeMethod(
            stub, [] { QDBusConnection(PortalStub::Name)
                           .registerService(QStringLiteral("org.freedesktop.portal.Desktop")); },
            Qt::BlockingQueuedConnection);
    }

protected:
    void run() override
    {
        qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
        PortalStub portal;
        QDBusConnection bus = QDBusConnection::connectToBus(address_, PortalStub::Name);
        const bool ok = bus.isConnected() &&
            bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                               QDBusConnection::ExportAllSlots) &&
            bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        {
            QMutexLocker lock(&mutex_);
            stub = &portal;
            serving = ok;
            ready_ = true;
            readyChanged_.wakeAll();
        }
        if (ok)
            exec();
        QDBusConnection::disconnectFromBus(PortalStub::Name);
    }

private:
    QString address_;
    QMutex mutex_;
    QWaitCondition readyChanged_;
    bool ready_ = false;
};

// A D-Bus session bus of the test's own, with nothing to start on demand:
// no portal of the caller's desktop (or of this machine) can answer.
struct SessionBus {
    pid_t pid = -1;
    QString address;
    ~SessionBus()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool start(const QString &folder, std::string &why)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                  "<allow receive_type=\"*\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(folder)
                       .toUtf8());
        file.close();
        int out[2];
        if (pipe(out) != 0)
            return false;
        const QByteArray configArgument = "--config-file=" + config.toLocal8Bit();
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execlp("dbus-daemon", "dbus-daemon", configArgument.constData(), "--nofork", "--nopidfile",
                   "--print-address=1", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        QByteArray line;
        pollfd wait = {out[0], POLLIN, 0};
        char c;
        while (poll(&wait, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        address = QString::fromLocal8Bit(line.trimmed());
        if (address.isEmpty())
            why = "dbus-daemon (package dbus-daemon) did not start";
        return !address.isEmpty();
    }
};
// GNOME's look as Qt 6.8.2 draws it (its adwaita plugin, Debian 13), under
// this test's compositor, with the buttons the player chose: where it cuts a
// caption, counted from the window's right edge, and how far right of the
// window's middle it centres one.  Taken by this test's own
// gnomeBarAsMeasured() there on 2027-01-04 (it prints them, and holds them
// against the bar wherever Qt has it), so that where Qt has no such bar
// (Qt 6.4) the program is still held to the real one.  With the close
// button alone the bar cuts a caption only 6 pixels before the window's
// edge, under that button; the program keeps it clear of the button, so
// there it is held only to the cut (`spare` -1: no bound on the room it
// keeps).  Otherwise it may ask 5 pixels more than the bar needs: it cuts a
// pixel early and centres 1.5 pixels further right, each side of the middle.
struct GnomeBar {
    int buttons;
    int cut;
    double middle;
    int spare;
};
const GnomeBar MeasuredGnomeBars[] = {
    {1, 6, 9.5, -1},
    {2, 78, 9.5, 5},
    {3, 114, 9.5, 5},
};
// Qt draws its title bars only with a client buffer integration, which
// loads Mesa's graphics driver (on a machine without a GPU its software one,
// swrast_dri.so) even for windows drawn in shared memory.  The driver keeps
// a block it allocates once and unloads at exit, leaving the leak check an
// allocation of a module no longer there.  Kept loaded to the end, the
// block stays reachable; every other leak is reported as before.
void keepGraphicsDrivers()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            if (path.find("/dri/") != std::string::npos)
                static_cast<std::vector<std::string> *>(found)->push_back(path);
            return 0;
        },
        &drivers);
    for (const std::string &driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace

Q_DECLARE_METATYPE(PortalStub::Answer)

class CaptionRoomTest : public QObject {
    Q_OBJECT
public:
    CaptionRoomTest(FakeCompositor &compositor, PortalThread *portal)
        : compositor(compositor), portal(portal)
    {
    }

private slots:
    void initTestCase();
    void captionWholeInTheBarDrawn_data();
    void captionWholeInTheBarDrawn();
    void gnomeBarAsMeasured_data();
    void gnomeBarAsMeasured();
    void ownerWithoutTitleBar();
    void ownerNotShown_data();
    void ownerNotShown();
    void portalRead_data();
    void portalRead();

private:
    // The title bar Qt draws over a window of client width `width` captioned
    // `caption`: the rows above the window's contents, across its frame.
    std::optional<QImage> bar(const QString &caption, int width);
    // The caption's pixels in the bar drawn for it, told from a bar with a
    // caption of nothing to see, as wide.
    Caption captionDrawn(const QString &caption, int width);
    // Whether the caption is drawn whole in a window `width` wide: its pixels
    // those of `whole`.
    bool drawnWhole(const QString &caption, int width, const Caption &whole)
    {
        const Caption drawn = captionDrawn(caption, width);
        return !drawn.pixels.isNull() && drawn.pixels == whole.pixels;
    }
    // The least width at which the caption is whole: it is at `above`.
    int leastWholeWidth(const QString &caption, int below, int above, const Caption &whole)
    {
        while (above - below > 1) {
            const int middle = (below + above) / 2;
            (drawnWhole(caption, middle, whole) ? above : below) = middle;
        }
        return above;
    }

    // The frame Qt gives a window shown here.
    QMargins framed()
    {
        PlainWindow window;
        window.resize(100, 40);
        window.show();
        return QTest::qWaitForWindowExposed(&window) ? window.frameMargins() : QMargins();
    }
    // This run's title bar: GNOME's look, or Qt's own.
    static bool gnomeLook() { return qgetenv("QT_WAYLAND_DECORATION") == "adwaita"; }

    FakeCompositor &compositor;
    PortalThread *portal;
};

void CaptionRoomTest::initTestCase()
{
    QCOMPARE(typeid(Desktop::here()), typeid(WaylandDesktop));
}

std::optional<QImage> CaptionRoomTest::bar(const QString &caption, int width)
{
    PlainWindow window;
    window.setTitle(caption);
    window.resize(width, 40);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return std::nullopt;
    const QMargins frame = window.frameMargins();
    const int outerWidth = width + frame.left() + frame.right(), outerHeight = 40 + frame.top() + frame.bottom();
    const uint32_t surface = surfaceId(&window);
    FakeCompositor::Picture picture;
    const bool drawn = waitUntil([&] {
        picture = compositor.picture(surface);
        return picture.width == outerWidth && picture.height == outerHeight;
    });
    if (!drawn)
        return std::nullopt;
    // A compositor makes a window it shows the active one, and Qt draws its
    // bar again: that is the bar the player sees.  (Qt 6.4's own bar centres
    // a caption new to it by its width in the application's font, not in the
    // 14-pixel type it draws it in, until it is drawn again.)
    const int commits = picture.commits;
    compositor.activate(surface);
    if (!waitUntil([&] { return compositor.picture(surface).commits > commits; }))
        return std::nullopt;
    picture = compositor.picture(surface);
    const QImage image(reinterpret_cast<const uchar *>(picture.pixels.data()), picture.width, picture.height,
                       QImage::Format_ARGB32);
    return image.copy(0, 0, picture.width, frame.top());
}

Caption CaptionRoomTest::captionDrawn(const QString &caption, int width)
{
    const std::optional<QImage> with = bar(caption, width), without = bar(QStringLiteral(" "), width);
    if (!with || !without || with->size() != without->size())
        return {};
    int left = with->width(), right = 0, top = with->height(), bottom = 0;
    for (int y = 0; y < with->height(); ++y) {
        for (int x = 0; x < with->width(); ++x) {
            if (with->pixel(x, y) != without->pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    if (right <= left)
        return {};
    return {with->copy(left, top, right - left, bottom - top), left, right};
}

void CaptionRoomTest::captionWholeInTheBarDrawn_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("layout");
    // Full blocks are inked to the edges of their advance, so that where
    // they are cut shows to the pixel; the captions are the program's own.
    const QList<std::pair<const char *, QString>> captions = {
        {"the box's caption", MessageService::Caption},
        {"ten full blocks", QString(10, QChar(0x2588))},
        {"thirty full blocks", QString(30, QChar(0x2588))},
        {"the credits window's caption", QStringLiteral("About This Program - Credits")},
    };
    // GNOME's look draws the buttons the player chose, which Qt's own bar
    // does not ask.
    const QList<std::pair<const char *, QString>> layouts = gnomeLook()
        ? QList<std::pair<const char *, QString>>{{"close alone", QStringLiteral("appmenu:close")},
                                                   {"minimize and close", QStringLiteral("appmenu:minimize,close")},
                                                   {"all three", QStringLiteral("appmenu:minimize,maximize,close")}}
        : QList<std::pair<const char *, QString>>{{"", QStringLiteral("appmenu:close")}};
    for (const auto &[what, caption] : captions) {
        for (const auto &[buttons, layout] : layouts)
            QTest::newRow(*buttons ? qPrintable(QStringLiteral("%1, %2").arg(what, buttons)) : what)
                << caption << layout;
    }
}

// The program asks, for a box whose owner has the bar Qt draws, at least the
// width at which that bar shows the caption whole; under Qt's own bar at
// most 4 pixels more:
// it keeps a pixel spare before the cut, each side of the middle, and where
// Qt centres the caption is rounded to the pixel (the box's own caption
// needs 225 pixels under Qt's own bar, which cuts it 76 pixels before the
// bar's end; the program asks 229).
void CaptionRoomTest::captionWholeInTheBarDrawn()
{
    QFETCH(QString, caption);
    QFETCH(QString, layout);
    if (portal)
        portal->stub->set(layout, PortalStub::Plain);
    else if (gnomeLook())
        QSKIP("no D-Bus session bus of the test's own (dbus-daemon) for the player's buttons");
    PlainWindow owner;
    owner.resize(100, 40);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const int asked = Desktop::here().widthForCaption(caption, &owner);
    const int wide = asked + 400;
    const Caption whole = captionDrawn(caption, wide);
    QVERIFY2(!whole.pixels.isNull(), "no caption drawn in a window far wider than the program asks");
    const int least = leastWholeWidth(caption, 1, wide, whole);
    const Caption atAsked = captionDrawn(caption, asked);
    const QByteArray said = QStringLiteral("the program asks %1 pixels; the bar shows the caption whole from %2 on "
                                           "(at %1 it draws columns %3 to %4 of the %5 it draws in a wide window)")
                                .arg(asked).arg(least).arg(atAsked.left).arg(atAsked.right)
                                .arg(whole.right - whole.left).toUtf8();
    QVERIFY2(asked >= least, said.constData());
    // GNOME's look takes its font from the desktop, which the program cannot
    // ask: it makes room for the widest GNOME uses, and is held there only to
    // the caption being whole (gnomeBarAsMeasured holds it to the bar's cut).
    if (!gnomeLook())
        QVERIFY2(asked - least <= 4, said.constData());
}

void CaptionRoomTest::gnomeBarAsMeasured_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("cut");
    QTest::addColumn<double>("middle");
    QTest::addColumn<int>("spare");
    const char *const layouts[] = {"appmenu:close", "appmenu:minimize,close", "appmenu:minimize,maximize,close"};
    for (const GnomeBar &bar : MeasuredGnomeBars)
        QTest::addRow("%d of GNOME's buttons", bar.buttons) << bar.buttons << layouts[bar.buttons - 1] << bar.cut
                                                            << bar.middle << bar.spare;
    const GnomeBar &most = MeasuredGnomeBars[std::size(MeasuredGnomeBars) - 1];
    QTest::newRow("GNOME's buttons not told: room for the most it draws")
        << -1 << layouts[most.buttons - 1] << most.cut << most.middle << most.spare;
}

// Where GNOME's look cuts a caption and where it centres one, as measured
// (above): the program's width for a caption of no width is at least where
// the two meet, and at most `spare` pixels more.  Where Qt draws that look, the
// measurements are taken again from it and must still hold.
void CaptionRoomTest::gnomeBarAsMeasured()
{
    QFETCH(int, buttons);
    QFETCH(QString, layout);
    QFETCH(int, cut);
    QFETCH(double, middle);
    QFETCH(int, spare);
    if (gnomeLook() && portal && buttons > 0) {
        portal->stub->set(layout, PortalStub::Plain);
        const int width = 400;
        const Caption long_ = captionDrawn(QString(60, QChar(0x2588)), width);
        const Caption short_ = captionDrawn(QString(6, QChar(0x2588)), 2 * width);
        const QMargins frame = framed();
        QVERIFY(!long_.pixels.isNull() && !short_.pixels.isNull());
        const int cutDrawn = frame.left() + width - long_.right;
        const double middleDrawn = (short_.left + short_.right) / 2.0 - (frame.left() + width);
        qInfo("GNOME's bar with %d buttons: cuts %d pixels before the window's right edge, centres %.1f right "
              "of its middle", buttons, cutDrawn, middleDrawn);
        QCOMPARE(cutDrawn, cut);
        QCOMPARE_LE(std::abs(middleDrawn - middle), 0.5);
    }
    const int asked = QtTitleBar::widthForCaption(QString(), QtTitleBar::Look::Adwaita, buttons);
    const double least = 2 * (cut + middle);
    const QByteArray said = QStringLiteral("the program asks %1 pixels for a caption of no width; the bar cuts "
                                           "%2 from the right edge and centres %3 right of the middle, so %4")
                                .arg(asked).arg(cut).arg(middle).arg(least).toUtf8();
    QVERIFY2(asked >= least, said.constData());
    if (spare >= 0)
        QVERIFY2(asked - least <= spare, said.constData());
}

// An owner with no frame has its title bar drawn by the compositor, which
// fits the caption itself: Qt draws none over it, and no room is asked.
void CaptionRoomTest::ownerWithoutTitleBar()
{
    PlainWindow owner;
    owner.setFlag(Qt::FramelessWindowHint);
    owner.resize(100, 40);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const uint32_t surface = surfaceId(&owner);
    QVERIFY(waitUntil([&] { return compositor.picture(surface).width > 0; }));
    const FakeCompositor::Picture picture = compositor.picture(surface);
    QCOMPARE(QSize(picture.width, picture.height), QSize(100, 40));
    QCOMPARE(Desktop::here().widthForCaption(MessageService::Caption, &owner), 0);
}

void CaptionRoomTest::ownerNotShown_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("caption");
    QTest::newRow("an owner hidden again, the box's caption") << true << MessageService::Caption;
    QTest::newRow("no owner, the box's caption") << false << MessageService::Caption;
    QTest::newRow("an owner hidden again, a longer caption") << true << "About This Program - Credits";
}

// Until a window is shown its frame says nothing of the bar it will get: the
// room asked is the most either bar needs (each checked against the bar
// drawn, above), GNOME's with all three buttons.
void CaptionRoomTest::ownerNotShown()
{
    QFETCH(bool, hidden);
    QFETCH(QString, caption);
    PlainWindow owner;
    owner.resize(100, 40);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const int framedWidth = Desktop::here().widthForCaption(caption, &owner);
    owner.hide();
    const int asked = Desktop::here().widthForCaption(caption, hidden ? &owner : nullptr);
    const int own = QtTitleBar::widthForCaption(caption, QtTitleBar::Look::Qt);
    const int gnome = QtTitleBar::widthForCaption(caption, QtTitleBar::Look::Adwaita, 3);
    if (!gnomeLook())
        QCOMPARE(framedWidth, own);
    QCOMPARE(asked, std::max(own, gnome));
    QCOMPARE_GT(gnome, own);
}

void CaptionRoomTest::portalRead_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<PortalStub::Answer>("answer");
    QTest::addColumn<bool>("served");
    QTest::addColumn<int>("buttons");
    QTest::newRow("GNOME's default: close alone") << "appmenu:close" << PortalStub::Plain << true << 1;
    QTest::newRow("all three") << "appmenu:minimize,maximize,close" << PortalStub::Plain << true << 3;
    QTest::newRow("two, on the left") << "close,minimize:appmenu" << PortalStub::Plain << true << 2;
    QTest::newRow("an older portal: the value in two variants")
        << "appmenu:minimize,maximize,close" << PortalStub::InTwoVariants << true << 3;
    QTest::newRow("the portal has no such setting") << "" << PortalStub::NotFound << true << -1;
    QTest::newRow("the portal answers too late") << "appmenu:close" << PortalStub::Late << true << -1;
    QTest::newRow("no portal on the bus") << "appmenu:close" << PortalStub::Plain << false << -1;
}

// The buttons GNOME's bar shows, as the program reads them through the
// portal; a portal that does not answer costs at most half a second.
void CaptionRoomTest::portalRead()
{
    QFETCH(QString, layout);
    QFETCH(PortalStub::Answer, answer);
    QFETCH(bool, served);
    QFETCH(int, buttons);
    if (!portal)
        QSKIP("no D-Bus session bus of the test's own (dbus-daemon)");
    portal->stub->set(layout, answer);
    if (!served)
        portal->stopServing();
    QElapsedTimer took;
    took.start();
    const int read = WaylandDesktop::gnomeTitleBarButtons();
    const qint64 elapsed = took.elapsed();
    if (!served)
        portal->resumeServing();
    QCOMPARE(read, buttons);
    QCOMPARE_LT(elapsed, 1000);
}

int main(int argc, char **argv)
{
    // The compositor's socket and the bus go in a runtime folder of this
    // run's own; the program finds only them.
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "wayland");
    if (qEnvironmentVariableIsEmpty("QT_WAYLAND_DECORATION"))
        qputenv("QT_WAYLAND_DECORATION", "bradient");
    for (const char *setting : {"QT_WAYLAND_SHELL_INTEGRATION", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION",
                                "QT_WAYLAND_DISABLE_WINDOWDECORATION", "QT_SCALE_FACTOR", "QT_FONT_DPI",
                                "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DISPLAY"})
        qunsetenv(setting);

    SessionBus bus;
    std::string why;
    // Without a bus of its own, the program reaches none.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.filePath("no-bus").toLocal8Bit());
    const bool ownBus = bus.start(runtime.path(), why);
    if (ownBus)
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toLocal8Bit());
    else
        std::printf("# %s: the portal is not tried\n", why.c_str());

    FakeCompositor compositor;
    if (!compositor.start(why)) {
        std::printf("SKIP: %s\n", why.c_str());
        return 77;
    }
    compositor.setSeatCapabilities(FakeCompositor::Keyboard);
    QGuiApplication application(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        std::printf("SKIP: Qt's Wayland platform (qt6-wayland) is not installed\n");
        return 77;
    }
    if (qgetenv("QT_WAYLAND_DECORATION") == "adwaita" && QLibraryInfo::version() < QVersionNumber(6, 8)) {
        std::printf("SKIP: Qt %s has no GNOME title bar (its adwaita plugin came with Qt 6.8)\n",
                    qPrintable(QLibraryInfo::version().toString()));
        return 77;
    }
    // The portal serves before the first window: Qt's GNOME title bar asks
    // it as it starts.
    std::unique_ptr<PortalThread> portal;
    if (ownBus) {
        portal = std::make_unique<PortalThread>(bus.address);
        if (!portal->startServing())
            return 1;
    }
    CaptionRoomTest test(compositor, portal.get());
    const int result = QTest::qExec(&test, argc, argv);
    keepGraphicsDrivers();
    if (portal) {
        portal->quit();
        portal->wait();
    }
    return result;
}

#include "tst_captionroom.moc"
