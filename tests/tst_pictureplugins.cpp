#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#include <tlhelp32.h>
#endif

#include "app/Resources.h"

namespace {
#ifdef Q_OS_WIN
// The image format plugins this process has loaded, by file name, from
// Windows' own list of the process's modules.
bool canListPlugins()
{
    return true;
}

QSet<QString> loadedImagePlugins()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE)
        return {QStringLiteral("(no list of modules: error %1)").arg(GetLastError())};
    QSet<QString> plugins;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    for (bool more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
        const QString path = QString::fromWCharArray(module.szExePath).replace(u'\\', u'/');
        if (path.contains(QLatin1StringView("/imageformats/"), Qt::CaseInsensitive))
            plugins << QFileInfo(path).fileName().toLower();
    }
    CloseHandle(snapshot);
    return plugins;
}

const QSet<QString> usedPlugins{QStringLiteral("qjpeg.dll"), QStringLiteral("qico.dll")};
#else
bool canListPlugins()
{
    return QFile::exists(QStringLiteral("/proc/self/maps"));
}

// The image format plugins this process has loaded, by file name.
QSet<QString> loadedImagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int at = line.indexOf('/');
        if (at >= 0 && line.contains("/imageformats/"))
            plugins << QFileInfo(QString::fromLocal8Bit(line.mid(at))).fileName();
    }
    return plugins;
}

const QSet<QString> usedPlugins{QStringLiteral("libqjpeg.so"), QStringLiteral("libqico.so")};
#endif
} // namespace

// Loading the pictures must not make Qt ask every image plugin whether it
// can read them: only JPEG and ICO need a plugin (BMP and PNG are built in).
// Its own process, so that no other test has loaded plugins first.
class PicturePluginsTest : public QObject {
    Q_OBJECT
private slots:
    void onlyTheUsedImagePluginsLoad();
};

void PicturePluginsTest::onlyTheUsedImagePluginsLoad()
{
    if (!canListPlugins())
        QSKIP("no /proc/self/maps to list the loaded plugins");
    QVERIFY2(loadedImagePlugins().isEmpty(), qPrintable(loadedImagePlugins().values().join(' ')));
    const QStringList names = Resources::pictureNames();
    // One picture of each stored format at least: BMP, JPEG and ICO.
    for (const char *name : {"peg0", "peg1", "app"})
        QVERIFY(names.contains(QLatin1StringView(name)));
    for (const QString &name : names) {
        for (int scale : {1, 2})
            QVERIFY2(!Resources::picture(name, scale).isNull(), qPrintable(QStringLiteral("%1 at %2").arg(name).arg(scale)));
    }
    QCOMPARE(loadedImagePlugins(), usedPlugins);
}

QTEST_MAIN(PicturePluginsTest)
#include "tst_pictureplugins.moc"
