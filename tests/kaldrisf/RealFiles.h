// The real cameras' files: read where they lie beside the project, never
// copied into it (their licences differ); TW_REAL_FILES in the environment
// names another folder.
#ifndef REALFILES_H
#define REALFILES_H

#include <QByteArray>
#include <QString>

inline QString realFilesFolder()
{
    const QByteArray env = qgetenv("TW_REAL_FILES");
    return env.isEmpty() ? QStringLiteral(TW_REAL_FILES_DIR) : QString::fromLocal8Bit(env);
}

#endif
