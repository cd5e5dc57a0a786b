#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include "app/Resources.h"

namespace {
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
    if (!QFile::exists(QStringLiteral("/proc/self/maps")))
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
    const QSet<QString> expected{QStringLiteral("libqjpeg.so"), QStringLiteral("libqico.so")};
    QCOMPARE(loadedImagePlugins(), expected);
}

QTEST_MAIN(PicturePluginsTest)
#include "tst_pictureplugins.moc"
