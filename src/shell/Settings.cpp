/*
 * Each call opens its own per-user INI QSettings and finds the key under the section prefix, as in
 * "Quillfern/Extension".
 */
#include "shell/Settings.h"

#include <QSettings>

// Placeholder until the checked store lands.
QString GetSetting(const QString& key, const QString& def)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, SettingsAppName);
    return s.value(SettingsSection + u'/' + key, def).toString();
}
void SaveSetting(const QString& key, const QString& value)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, SettingsAppName);
    s.setValue(SettingsSection + u'/' + key, value);
}
