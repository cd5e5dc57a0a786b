#include "Resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPixmapCache>
#include <QPointer>
#include <QResource>

#include <cmath>

#include "Design.h"
#include "desktop/Desktop.h"

namespace {
const QString ComicFamily = QStringLiteral("Comic Neue");
const QString SansFamily = QStringLiteral("DejaVu Sans");
constexpr double DesignDpi = 96.0;
constexpr double WindowFontPoints = 8.25;

int pixelSize(double points)
{
    return static_cast<int>(std::lround(points * DesignDpi / 72.0));
}

// The family to draw a design's text in: the one it names where the desktop
// prefers the system's fonts and the system has it, else the bundled
// look-alike.
QString familyFor(const QString &designFamily)
{
    static QHash<QString, bool> onTheSystem;
    if (Desktop::here().prefersSystemFonts()) {
        auto known = onTheSystem.constFind(designFamily);
        if (known == onTheSystem.cend())
            known = onTheSystem.insert(designFamily, QFontDatabase::hasFamily(designFamily));
        if (*known)
            return designFamily;
    }
    return designFamily.compare(QLatin1String("Comic Sans MS"), Qt::CaseInsensitive) == 0 ? ComicFamily
                                                                                            : SansFamily;
}

struct PictureFormat {
    const char *name;
    const char *format;
};

constexpr PictureFormat PictureFormats[] = {
#include "PictureFormats.inc"
};

// The format each picture is stored in; the double-size ones are all PNG.
const char *formatOf(const QString &name, int scale)
{
    if (scale == 2)
        return "png";
    for (const PictureFormat &picture : PictureFormats) {
        if (QLatin1StringView(picture.name) == name)
            return picture.format;
    }
    return nullptr;
}
bool fontsLoaded = false;

// Watches every event until the first one that is about to lay out or draw
// text; the fonts are registered before that event is handled.
class FontTrigger : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip || (event->type() == QEvent::Polish && showsText(watched)))
            Resources::loadFonts();
        return false;
    }

private:
    static bool showsText(QObject *object)
    {
        if (qobject_cast<QLabel *>(object))
            return true;
        const auto *button = qobject_cast<QAbstractButton *>(object);
        return button && !button->text().isEmpty();
    }
};

QPointer<FontTrigger> fontTrigger;
} // namespace

QString Resources::picturePath(const QString &name, int scale)
{
    const char *format = formatOf(name, scale);
    if (!format)
        return {};
    return QStringLiteral(":/pictures/") + name + (scale == 2 ? QStringLiteral("@2x.") : QStringLiteral("."))
        + QLatin1StringView(format);
}

namespace {
QImage readPicture(const QString &name, int scale)
{
    const QString path = Resources::picturePath(name, scale);
    if (path.isEmpty())
        return {};
    // The format is known, so the reader loads just that format's plugin (or
    // none, for BMP and PNG) instead of asking every one.
    QImageReader reader(path, formatOf(name, scale));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The double-size rendering resampled smoothly to a screen's own pixels at a
// device pixel ratio other than 1 or 2, once per ratio.
QPixmap resampledPicture(const QString &name, qreal ratio)
{
    const QString key = Resources::picturePath(name, 2) + QLatin1Char('@') + QString::number(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    const QImage sharp = readPicture(name, 2);
    if (sharp.isNull())
        return pixmap;
    const QSize devicePixels = (QSizeF(sharp.size()) * (ratio / 2)).toSize();
    pixmap = QPixmap::fromImage(sharp.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
} // namespace

QPixmap Resources::picture(const QString &name, int scale)
{
    const QString path = picturePath(name, scale);
    QPixmap pixmap;
    if (!path.isEmpty() && !QPixmapCache::find(path, &pixmap)) {
        pixmap = QPixmap::fromImage(readPicture(name, scale));
        pixmap.setDevicePixelRatio(scale);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

QPixmap Resources::picture(const QString &name)
{
    // Scale 1 and 2 show the renderings as they are.  At the ratios between
    // and above (1.25, 1.5 and 1.75 are common on laptop screens) a painter
    // would fit the double-size rendering to the screen by dropping or
    // repeating whole pixels, which leaves stair steps on every curve and
    // letter of the art; there it is resampled smoothly instead, once.
    const qreal ratio = qGuiApp->devicePixelRatio();
    if (ratio <= 1.0)
        return picture(name, 1);
    if (qFuzzyCompare(ratio, 2.0))
        return picture(name, 2);
    return resampledPicture(name, ratio);
}

QStringList Resources::pictureNames()
{
    QStringList names;
    for (const PictureFormat &picture : PictureFormats)
        names << QLatin1StringView(picture.name);
    return names;
}

QIcon Resources::icon(const QString &name)
{
    // Window managers choose among an icon's sizes in device pixels, so on a
    // HiDPI screen the double-size rendering goes in as a picture twice as
    // large.  At scale 1 it would only cost start-up time: it is not loaded.
    QIcon icon(picture(name, 1));
    if (qGuiApp->devicePixelRatio() > 1.0) {
        QPixmap large = picture(name, 2);
        large.setDevicePixelRatio(1);
        icon.addPixmap(large);
    }
    return icon;
}

void Resources::loadFonts()
{
    if (fontsLoaded)
        return;
    fontsLoaded = true;
    if (fontTrigger) {
        qApp->removeEventFilter(fontTrigger);
        fontTrigger->deleteLater();
    }
    for (const char *file : {":/fonts/ComicNeue-Bold.otf", ":/fonts/DejaVuSans.ttf"}) {
        // The font files are stored uncompressed in the program: the font
        // engine reads them in place rather than from a copy on the heap.
        const QResource resource(QString::fromLatin1(file));
        if (resource.compressionAlgorithm() == QResource::NoCompression)
            QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                reinterpret_cast<const char *>(resource.data()), static_cast<qsizetype>(resource.size())));
        else
            QFontDatabase::addApplicationFont(resource.fileName());
    }
    QApplication::setFont(windowFont());
}

void Resources::loadFontsWhenNeeded()
{
    if (!fontsLoaded && !fontTrigger) {
        fontTrigger = new FontTrigger(qApp);
        qApp->installEventFilter(fontTrigger);
    }
}

QFont Resources::font(const DesignFont &design)
{
    loadFonts();
    QFont font(familyFor(design.family));
    font.setPixelSize(pixelSize(design.points));
    font.setWeight(design.bold ? QFont::Bold : QFont::Normal);
    font.setUnderline(design.underline);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont Resources::windowFont()
{
    loadFonts();
    QFont font(SansFamily);
    font.setPixelSize(pixelSize(WindowFontPoints));
    return font;
}
