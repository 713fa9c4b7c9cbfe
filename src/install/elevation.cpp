#include "install/elevation.h"

#include <QStringList>

namespace elevation {

bool needed(bool currentUserOnly, bool folderNeedsElevation)
{
    return !currentUserOnly || folderNeedsElevation;
}

QString quoted(const QString &field)
{
    // The splitting rules: 2n backslashes before a quote give n backslashes and end the field,
    // 2n+1 give n backslashes and a literal quote; other backslashes are literal.
    QString text = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : field) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            text += QString(2 * backslashes + 1, QLatin1Char('\\'));
        else
            text += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        text += c;
    }
    text += QString(2 * backslashes, QLatin1Char('\\'));  // before the closing quote
    return text + QLatin1Char('"');
}

QString parameterText(const QString &installFolder, const QString &workspaceFolder,
                      bool freshInstall, bool currentUserOnly)
{
    return QStringList{quoted(installFolder), quoted(workspaceFolder),
                       quoted(QString::number(freshInstall ? 1 : 0)),
                       quoted(QString::number(currentUserOnly ? 1 : 0))}
        .join(QLatin1Char(' '));
}

}  // namespace elevation
