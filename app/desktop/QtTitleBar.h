#pragma once

class QString;

namespace QtTitleBar {
// Qt's own title bar centres the caption in 14-pixel type across the whole
// bar, which is the window's width and a 3-pixel frame each side, but clips
// it 77 pixels before the bar's right end, where its three buttons are.  The
// width a window needs for `caption` to end before the buttons.
int widthForCaption(const QString &caption);
} // namespace QtTitleBar
