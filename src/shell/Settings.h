#pragma once

#include <QString>

// The per-user settings store: application "Morvellan", section "Quillfern", text values.
// Every read and write goes to the store at once; nothing is cached.
namespace SettingsKey {
inline const QString Extension = QStringLiteral("Extension");
inline const QString LastFolder = QStringLiteral("LastFolder");
inline const QString Snapshot = QStringLiteral("Snapshot");
}

inline const QString SettingsAppName = QStringLiteral("Morvellan");
inline const QString SettingsSection = QStringLiteral("Quillfern");

// The value of a key, or the default when the key is absent. Throws PlatformError when the
// store cannot be read.
QString GetSetting(const QString& key, const QString& defaultValue);

// Stores a value under a key. Throws PlatformError when the store cannot be written.
void SaveSetting(const QString& key, const QString& value);
