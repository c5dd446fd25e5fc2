// How each body writes its files: the format, and the writer options where
// they matter (bit depth, coding, maker-note form, sizes). The database does
// not say; bodies.tsv beside the tool does, one line a body:
//   make  model  format  status  file make  file model  dcraw model  options  note
// make and model name the database entry (all its modes and aliases use the
// line). status "compare" or "unread" (a format the library does not read
// yet: listed, not compared). file make / model: the strings the body
// writes, "=" for the entry's own. dcraw model: "=" for the same file, a
// relative's model for a body dcraw does not know (its copy of the file
// carries that name), "unknown" when there is none. options: key=value
// words for the writer. A field in double quotes keeps its blanks.
#ifndef BODYTABLE_H
#define BODYTABLE_H

#include <QHash>
#include <QString>

#include <vector>

struct BodyRow {
    QString make, model, format;
    bool compared = true;
    QString fileMake, fileModel;        // empty: the entry's
    QString dcrawModel;                 // empty: the same file; "unknown": dcraw has no relative
    QHash<QString, QString> options;
    QString note;
    int line = 0;

    QString option(const QString &key, const QString &fallback = {}) const { return options.value(key, fallback); }
    int intOption(const QString &key, int fallback) const;
};

class BodyTable {
public:
    bool read(const QString &path, QString *error);
    const BodyRow *find(const QString &make, const QString &model) const;
    const std::vector<BodyRow> &rows() const { return m_rows; }

private:
    std::vector<BodyRow> m_rows;
    QHash<QString, size_t> m_index;
};

#endif
