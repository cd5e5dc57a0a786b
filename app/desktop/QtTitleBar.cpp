/*
 * Turns a caption's measured text width into a window width.
 */
#include "QtTitleBar.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

int QtTitleBar::widthForCaption(const QString &caption)
{
    QFont titleFont = QGuiApplication::font();
    titleFont.setPixelSize(14);
    constexpr int ButtonsAndGaps = 77, Frame = 3;
    // Centring needs the margin on both sides: 100 pixels of text give 248.
    return QFontMetrics(titleFont).horizontalAdvance(caption) + 2 * (ButtonsAndGaps - Frame);
}
