/*
 * Cleans a folder text, screens its characters and finds its root by string comparison alone. The
 * root search looks for "/" separators, so a text with backslashes has to go through normalised
 * first.
 */
#include "core/foldertext.h"

namespace foldertext {

QString normalised(QString folder)
{
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A root loses its slash too: "C:/" becomes "C:" and "/" becomes empty.
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder.trimmed();
}

QChar forbiddenCharacter(const QString &folder)
{
    for (const char c : {'"', '?', '<', '>', '|', '*'}) {
        if (folder.contains(QLatin1Char(c)))
            return QLatin1Char(c);
    }
    return QChar();
}

bool hasUnsupportedCharacters(const QString &folder)
{
    // The search starts at index 2, so "C:/a" passes while "C:/a:b" is caught at index 4.
    return !forbiddenCharacter(folder).isNull() || folder.indexOf(QLatin1Char(':'), 2) >= 0;
}

QString driveRootOf(const QString &folder, const QStringList &roots)
{
    const QString drive = folder.left(3);
    if (drive.contains(QLatin1Char(':'))) {
        for (const QString &root : roots) {
            if (QString::compare(drive, root, Qt::CaseInsensitive) == 0)
                return root;
        }
        return {};
    }
    if (!folder.startsWith(QLatin1Char('/')) || folder.startsWith(QLatin1String("//")))
        return {};
    QString best;
    // The added slash makes the prefix test respect whole names: with a root "/mnt/data/", the
    // folder "/mnt/data" matches but "/mnt/database" does not.
    const QString withSlash = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString &root : roots) {
        if (root.startsWith(QLatin1Char('/')) && withSlash.startsWith(root) && root.size() > best.size())
            best = root;
    }
    return best;
}

}  // namespace foldertext
