#include "QtTitleBar.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMargins>
#include <QStringList>

#include <algorithm>

namespace {
int ownBarWidth(const QString &caption)
{
    QFont titleFont = QGuiApplication::font();
    titleFont.setPixelSize(14);
    constexpr int ButtonsAndGaps = 77, Frame = 3;
    return QFontMetrics(titleFont).horizontalAdvance(caption) + 2 * (ButtonsAndGaps - Frame);
}

int adwaitaWidth(const QString &caption, int buttons)
{
    // GNOME's title font where the desktop's theme names one, else the one
    // GNOME ships; bold, as GNOME's default title font is.  The wider of the
    // two, since which one the bar took is not told.
    QFont themed = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    QFont shipped(QStringLiteral("Cantarell"), 10);
    themed.setBold(true);
    shipped.setBold(true);
    const int text = std::max(QFontMetrics(themed).horizontalAdvance(caption),
                              QFontMetrics(shipped).horizontalAdvance(caption));
    constexpr int MostButtons = 3, Button = 24 + 12, ClipGap = 8, Border = 1, Shadow = 10;
    if (buttons < 0 || buttons > MostButtons)
        buttons = MostButtons;
    // The caption is centred across the window and its border and shadow on
    // the right, but starts after those on the left: its middle lies that
    // much right of the window's.  It must end the gap before the buttons,
    // which begin a pixel short of 36 a button in from the window's right
    // edge.
    const int reservedRight = buttons * Button + ClipGap - Border;
    return text + 2 * (reservedRight + Shadow + Border);
}
} // namespace

QtTitleBar::Look QtTitleBar::lookOf(const QMargins &frame)
{
    if (frame.isNull())
        return Look::None;
    if (frame == QMargins(3, 30, 3, 3))
        return Look::Qt;
    const bool even = frame.left() == frame.right() && frame.left() == frame.bottom();
    if (even && frame.top() - frame.bottom() == 38)
        return Look::Adwaita;
    return Look::Unknown;
}

int QtTitleBar::buttonsOnOneSide(const QString &layout)
{
    const QStringList sides = layout.split(QLatin1Char(':'));
    if (sides.size() != 2)
        return -1;
    // The buttons go on the side that has the close button, the right one
    // if neither has.
    const QString &side = sides.at(0).contains(QLatin1String("close")) ? sides.at(0) : sides.at(1);
    static const QStringList Buttons = {QStringLiteral("close"), QStringLiteral("maximize"),
                                        QStringLiteral("minimize")};
    const QStringList names = side.split(QLatin1Char(','));
    return int(std::count_if(names.begin(), names.end(),
                             [](const QString &name) { return Buttons.contains(name.trimmed()); }));
}

int QtTitleBar::widthForCaption(const QString &caption, Look look, int buttons)
{
    switch (look) {
    case Look::None:
        return 0;
    case Look::Qt:
        return ownBarWidth(caption);
    case Look::Adwaita:
        return adwaitaWidth(caption, buttons);
    case Look::Unknown:
        break;
    }
    return std::max(ownBarWidth(caption), adwaitaWidth(caption, -1));
}
