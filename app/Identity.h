#pragma once

#include <QString>

// Who the program is and where its players can find more.
namespace Identity {
inline const QString ApplicationTitle = QStringLiteral("QuorvexPro");
inline const QString FanSite = QStringLiteral("http://kobbo-agency.example.org");
inline const QString AuthorEmail = QStringLiteral("tobias.quillfeather@example.org");
} // namespace Identity
