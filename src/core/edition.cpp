/*
 * Derives the edition from the build's region word, which is normalised again at each call.
 */
#include "core/edition.h"

#include "core/endpoints.h"

namespace edition {

QString region()
{
    return endpoints::regionWord().trimmed().toLower();
}

// Compares exactly: "pre" gives Preview, but an unnormalised "Pre" falls through to Release.
Kind kindOf(const QString &normalisedRegion)
{
    if (normalisedRegion == QLatin1String("pre"))
        return Kind::Preview;
    if (normalisedRegion == QLatin1String("test"))
        return Kind::Test;
    if (normalisedRegion == QLatin1String("dev"))
        return Kind::Dev;
    return Kind::Release;
}

Kind kind()
{
    return kindOf(region());
}

bool international()
{
    return region() == QLatin1String("usa");
}

}  // namespace edition
