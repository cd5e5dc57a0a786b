#pragma once

#include <QString>

// Who the program is and where its players can find more.
namespace Identity {
inline const QString ApplicationTitle = QStringLiteral("QuorvexPro");
// The application id that names the installed desktop entry, metainfo and
// icons (packaging/); desktops match the windows to the menu entry by it.
inline const QString DesktopId = QStringLiteral("org.example.quorvexpro");
inline const QString FanSite = QStringLiteral("http://kobbo-agency.example.org");
inline const QString AuthorEmail = QStringLiteral("tobias.quillfeather@example.org");
} // namespace Identity
