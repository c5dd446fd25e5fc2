// The tab-separated tables beside the tool: blank lines and lines starting
// with "#" are skipped; every other line is handed over split at its tabs.
#ifndef TSVREADER_H
#define TSVREADER_H

#include <QString>
#include <QStringList>

#include <functional>

class TsvReader {
public:
    // `row` gets the fields and the line number; it sets *error and returns
    // false to stop. False with a message when the file cannot be read.
    static bool read(const QString &path, QString *error,
                     const std::function<bool(const QStringList &fields, int line)> &row);
};

#endif
