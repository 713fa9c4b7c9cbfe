/*
 * Turns an install path into a repeatable folder name by hashing it.
 */
#include "install/installtarget.h"

#include <QCryptographicHash>

namespace installtarget {

QString configFolderName(const QString &path)
{
    QString key = path;
    // c:/App and C:/App hash alike; C:/app still gets another name.
    if (key.size() > 2 && key.at(1) == QLatin1Char(':'))
        key[0] = key.at(0).toUpper();
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex());
}

}  // namespace installtarget
