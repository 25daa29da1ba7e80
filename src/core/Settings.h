#pragma once

#include <QString>

namespace quillfern {

// The per-user settings store: application "Morvellan", section "Quillfern", text values.
// Every read and write goes to the store at once; nothing is cached.
namespace SettingsKey {
inline const QString Extension = QStringLiteral("Extension");
inline const QString LastFolder = QStringLiteral("LastFolder");
inline const QString Snapshot = QStringLiteral("Snapshot");
}

inline const QString SettingsAppName = QStringLiteral("Morvellan");
inline const QString SettingsSection = QStringLiteral("Quillfern");

class UserSettings {
public:
    // The value of a key, or the default when the key is absent. Throws PlatformError when the
    // store cannot be read.
    QString Get(const QString& key, const QString& defaultValue) const;

    // Stores a value under a key. Throws PlatformError when the store cannot be written.
    void Save(const QString& key, const QString& value);
};

} // namespace quillfern
