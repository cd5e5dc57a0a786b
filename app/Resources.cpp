#include "Resources.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPixmapCache>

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
    for (const char *file : {":/fonts/ComicNeue-Bold.otf", ":/fonts/DejaVuSans.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    QApplication::setFont(windowFont());
}

QFont Resources::font(const DesignFont &design)
{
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
    QFont font(SansFamily);
    font.setPixelSize(pixelSize(WindowFontPoints));
    return font;
}
