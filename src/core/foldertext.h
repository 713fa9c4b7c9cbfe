#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// The text side of the folder check: how a typed or picked folder is normalised and which texts
// are refused before the file system is asked anything. Pure functions, so that they can be
// exercised with any text without a window or a disk.
namespace foldertext {

// "\" becomes "/"; one trailing "/" goes; then leading and trailing white space goes. The order
// is the check's own: a "/" followed by blanks stays ("C:/a/ " -> "C:/a/").
QString normalised(QString folder);

// The first of the forbidden characters (in the order " ? < > | *) that the folder holds, or a
// null QChar when it holds none.
QChar forbiddenCharacter(const QString &folder);

// A forbidden character, or a ":" anywhere but at index 0 or 1 (the drive colon).
bool hasUnsupportedCharacters(const QString &folder);

// The root among `roots` that holds the folder, or an empty text when none does. A Windows-style
// folder ("D:/...") has its first three characters as the drive, compared with the roots without
// regard to letter case. A Linux folder lies on the longest root in front of it; network paths
// ("//server/share") have no drive.
QString driveRootOf(const QString &folder, const QStringList &roots);

}  // namespace foldertext
