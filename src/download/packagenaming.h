#pragma once

#include <QString>

#include <string>

// How the package and its working files are named in the Downloads folder, which release URLs
// may be fetched at all, and how their bytes reach this machine.
namespace packagenaming {

// The package's file name: the last segment of the URL's path, and only if it is a plain file
// name that stays inside the Downloads folder (no "..", no folder separator, no name Windows keeps
// for a device or would change, no control character, at most 255 bytes). Empty otherwise.
[[nodiscard]] QString packageFileName(const QString &url);

// "<downloads>/<package file name>" with "/" separators; empty when either part is empty.
[[nodiscard]] QString packagePath(const QString &downloadsFolder, const QString &url);

// Only plain web downloads: http or https with a host.
[[nodiscard]] bool isDownloadableUrl(const QString &url);

// How a package URL's bytes reach this machine: over https; over plain http from this machine
// itself (the host "localhost", 127.0.0.0/8 or ::1), with no network between; or over plain http
// from any other host, where anyone on the network between can change them. Names merely ending in
// ".localhost" are another host here: nothing but the resolver keeps them on this machine.
enum class PackageTransport { Https, Loopback, PlainNetwork };
[[nodiscard]] PackageTransport packageTransport(const QString &url);

// The working files of a download beside its package: the partial file and its record.
struct WorkingNames {
    QString part;
    QString record;
};

// Normally "<package>.part" and "<package>.parts"; another stem beside the package when a folder
// is at one of those names or they would pass 255 bytes. The choice depends only on the name and
// the folders beside it, so a later attempt finds the same files again.
[[nodiscard]] WorkingNames workingNames(const QString &packagePath);

// Where the package goes: packagePath, unless a folder (the user's, which is left alone) has that
// name; then "<stem>~2<extension>", "<stem>~3<extension>", ... beside it (the stem cut, with a tag
// of its MD5, where the name would pass 255 bytes), the first without a folder at it. Like the
// working names it depends only on the name and the folders beside it, so a later run looks for
// the package where an earlier one put it. packagePath when folders have every one of those names.
[[nodiscard]] QString freePackagePath(const QString &packagePath);

// The usual partial file of a package: "<package>.part".
[[nodiscard]] QString partFilePath(const QString &packagePath);

// A URL for the log, without any user name or password it may carry, escaped as any outside text.
[[nodiscard]] std::string loggableUrl(const QString &url);

}  // namespace packagenaming
