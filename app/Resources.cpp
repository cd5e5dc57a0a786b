#include "Resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPixmapCache>
#include <QPointer>
#include <QResource>

#include <cmath>

#include "Design.h"

namespace {
const QString ComicFamily = QStringLiteral("Comic Neue");
const QString SansFamily = QStringLiteral("DejaVu Sans");
constexpr double DesignDpi = 96.0;
constexpr double WindowFontPoints = 8.25;

int pixelSize(double points)
{
    return static_cast<int>(std::lround(points * DesignDpi / 72.0));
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

QString Resources::picturePath(const QString &name)
{
    return QStringLiteral(":/pictures/") + name;
}

QPixmap Resources::picture(const QString &name)
{
    QPixmap pixmap;
    const QString path = picturePath(name);
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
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
    const QString family = design.family.compare(QLatin1String("Comic Sans MS"), Qt::CaseInsensitive) == 0
        ? ComicFamily
        : SansFamily;
    QFont font(family);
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
