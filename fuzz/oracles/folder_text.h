/*
 * Normalises the typed folder, then compares its shape, its forbidden characters and the drive
 * root chosen for it with rules restated here. The first broken rule ends the check with its
 * description, and an empty result means none was found broken. Later steps read the normalised
 * folder, not the typed one.
 */
#pragma once

// The folder check's text rules. Fields (cut at 0xFF): the typed folder (UTF-8), then drive roots.
#include <string>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "fields.h"
#include "core/foldertext.h"

namespace fuzzoracle {

inline std::string checkFolderText(const QByteArray &input)
{
    const QList<QByteArray> parts = fields(input);
    const QString typed = QString::fromUtf8(parts.value(0));
    QStringList roots;
    for (int i = 1; i < parts.size(); ++i)
        roots << QString::fromUtf8(parts[i]);

    const QString folder = foldertext::normalised(typed);
    if (folder.contains(QLatin1Char('\\')))
        return failure("a backslash survived", folder.toStdString());
    if (folder != folder.trimmed())
        return failure("white space around the folder", folder.toStdString());
    if (folder.size() > typed.size())
        return failure("normalising made the text longer");

    // The order of this set decides: for "a|b?" the expected character is "?", which stands before
    // "|" here. With no match both sides must be null.
    const QString forbiddenSet = QStringLiteral("\"?<>|*");
    const QChar forbidden = foldertext::forbiddenCharacter(folder);
    QChar firstInOrder;
    for (const QChar c : forbiddenSet) {
        if (folder.contains(c)) {
            firstInOrder = c;
            break;
        }
    }
    if (forbidden != firstInOrder)
        return failure("forbidden character not the first in order");
    bool misplacedColon = false;
    // A colon may stand at index 0 or 1 only, so "C:/a" passes and "C:/a:b" is misplaced at index
    // 4.
    for (int i = 2; i < folder.size(); ++i)
        misplacedColon = misplacedColon || folder[i] == QLatin1Char(':');
    if (foldertext::hasUnsupportedCharacters(folder) != (!firstInOrder.isNull() || misplacedColon))
        return failure("unsupported-character rule", folder.toStdString());

    const QString root = foldertext::driveRootOf(folder, roots);
    if (root.isEmpty())
        return {};
    if (!roots.contains(root))
        return failure("drive root is none of the roots", root.toStdString());
    // Drive letters compare without case: "c:/games" belongs to root "C:/".
    if (folder.left(3).contains(QLatin1Char(':'))) {
        if (QString::compare(folder.left(3), root, Qt::CaseInsensitive) != 0)
            return failure("drive root is not the folder's drive", root.toStdString());
        return {};
    }
    // The added slash lets folder "/mnt" match root "/mnt/".
    const QString withSlash = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!root.startsWith(QLatin1Char('/')) || folder.startsWith(QLatin1String("//")) || !withSlash.startsWith(root))
        return failure("mount point does not hold the folder", root.toStdString());
    // The longest mount point must win: with roots "/" and "/mnt/", answering "/" for "/mnt/x"
    // fails.
    for (const QString &other : roots) {
        if (other.startsWith(QLatin1Char('/')) && withSlash.startsWith(other) && other.size() > root.size())
            return failure("a longer mount point holds the folder", other.toStdString());
    }
    return {};
}

}  // namespace fuzzoracle
