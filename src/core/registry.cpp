/*
 * Translates between Qt types and the platform layer's registry calls, which take std::string and
 * a tagged value. Each public function converts its arguments, makes one platform call and
 * converts the result. Nothing is cached here, so a repeated read asks the platform layer again.
 */
#include "core/registry.h"

#include "platform/platform.h"

namespace registry {
namespace {

std::string nativeKey(const QString &keyPath)
{
    // Only the encoding changes; a leading backslash is passed on as it stands.
    return keyPath.toStdString();
}

}  // namespace

QVariant value(const QString &keyPath, const QString &valueName)
{
    const std::optional<platform::RegistryValue> found =
        platform::instance().readRegistry(nativeKey(keyPath), valueName.toStdString());
    // A missing value gives an invalid QVariant, while an existing empty text gives a valid one,
    // so callers can tell them apart with isValid().
    if (!found)
        return {};
    if (found->kind == platform::RegistryValue::Kind::Integer)
        return QVariant(qlonglong(found->number));
    // Every kind other than Integer is returned through its text field.
    return QVariant(QString::fromStdString(found->text));
}

bool setText(const QString &keyPath, const QString &valueName, const QString &text)
{
    platform::RegistryValue data;
    data.kind = platform::RegistryValue::Kind::String;
    data.text = text.toStdString();
    return platform::instance().writeRegistry(nativeKey(keyPath), valueName.toStdString(), data);
}

bool setInteger(const QString &keyPath, const QString &valueName, qint64 number)
{
    platform::RegistryValue data;
    data.kind = platform::RegistryValue::Kind::Integer;
    data.number = number;
    return platform::instance().writeRegistry(nativeKey(keyPath), valueName.toStdString(), data);
}

bool remove(const QString &keyPath, const QString &valueName)
{
    return platform::instance().removeRegistryValue(nativeKey(keyPath), valueName.toStdString());
}

QStringList subkeys(const QString &keyPath)
{
    QStringList names;
    for (const std::string &name : platform::instance().registrySubkeys(nativeKey(keyPath)))
        names.append(QString::fromStdString(name));
    return names;
}

}  // namespace registry
