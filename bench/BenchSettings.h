// The benchmarks that build the main window keep its settings in a folder
// of their own, never the user's.
#ifndef BENCHSETTINGS_H
#define BENCHSETTINGS_H

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

// Made before the application object: the XDG configuration and both
// QSettings scopes in a temporary folder, removed with it.
class BenchSettings
{
public:
    BenchSettings()
    {
        if (!dir.isValid())
            return;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(f, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
            QSettings::setPath(f, QSettings::SystemScope, dir.filePath(QStringLiteral("system")));
        }
    }
    bool isValid() const { return dir.isValid(); }

private:
    QTemporaryDir dir;
};

#endif
