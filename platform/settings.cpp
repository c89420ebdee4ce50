// The settings over QSettings (settings.h): one INI file of the program's own, read and written
// whole by Qt, which honours XDG_CONFIG_HOME.
#include "platform/settings.h"

#include <QSettings>

namespace platform {
namespace {

// $XDG_CONFIG_HOME/ostrevalen/ostrevalen.ini
constexpr auto kFormat = QSettings::IniFormat;
constexpr auto kScope = QSettings::UserScope;
constexpr const char* kFolder = "ostrevalen";
constexpr const char* kFile = "ostrevalen";

}  // namespace

bool ReadSetting(const std::string& key, bool fallback) {
    const QSettings settings(kFormat, kScope, kFolder, kFile);
    return settings.value(QString::fromStdString(key), fallback).toBool();
}

void WriteSetting(const std::string& key, bool value) {
    QSettings settings(kFormat, kScope, kFolder, kFile);
    settings.setValue(QString::fromStdString(key), value);
    settings.sync();
}

}  // namespace platform
