/*
 * Derives a program's base name from its path by text alone.
 */
#include "core/programname.h"

namespace programname {

QString exeBaseName(const QString &applicationFilePath)
{
    // Without a "/", -1 + 1 starts at 0 and keeps the whole text.
    QString name = applicationFilePath.mid(applicationFilePath.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

}  // namespace programname
