/*
 * Builds the raw-file pattern lists for the open dialog and for folder stepping, and finds a
 * file's neighbour in its folder listing in the user's sort order. Every method is static and
 * reads only its arguments and the file system.
 */
#include "FolderStepper.h"

#include <QCoreApplication>
#include <QFileInfo>

QString FolderStepper::rawFileExtensions()
{
    // The trailing blank does no harm: every split of this text skips empty parts.
    return QStringLiteral(
        "*.arw *.arq *.cr2 *.cr3 *.crw *.dc2 *.dcr *.dng *.erf *.eip *.fff *.gpr *.hdr *.mos *.mrw *.nef *.orf *.pef "
        "*.raf *.raw *.rdc *.sr2 *.srf *.3fr *.cine *.ia *.kc2 *.mef *.nrw *.rw2 *.sti *.iiq *.srw *.x3f *.rwl *.drf "
        "*.dsc *.ptx *.cap *.bay *.bmq *.pxn *.cs1 *.k25 *.kdc *.mdc *.qtk ");
}

QString FolderStepper::openFilter(const QString &additionalExtensions)
{
    // A single character is not taken as extra patterns here, while stepPatterns takes any
    // non-empty value, so the two lists can differ.
    if (additionalExtensions.length() > 1)
        return additionalExtensions + QLatin1Char(' ') + rawFileExtensions();
    return rawFileExtensions();
}

QString FolderStepper::dialogFilterText(const QString &filter)
{
    QStringList patterns = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A copy to loop over, because patterns grows inside the loop.
    const QStringList given = patterns;
    for (const QString &p : given) {
        const QString upper = p.toUpper();
        // Each upper-case twin is added once, after all the originals. Example: "*.nef *.NEF"
        // stays two patterns, while "*.nef" alone becomes "*.nef *.NEF".
        if (!patterns.contains(upper))
            patterns << upper;
    }
    // The text is translated in the "Tessivane" context, and the patterns are filled in
    // afterwards.
    return QCoreApplication::translate("Tessivane", "Raw files(%1);;All files (*.*)").arg(patterns.join(QLatin1Char(' ')));
}

QStringList FolderStepper::stepPatterns(const QString &additionalExtensions)
{
    QString filter = rawFileExtensions();
    if (!additionalExtensions.isEmpty())
        filter = additionalExtensions + QLatin1Char(' ') + filter;
    return filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QDir::SortFlags FolderStepper::sortFlags(int fileSortOrder)
{
    // Case-insensitive, locale-aware ordering is added to every choice.
    QDir::SortFlags flags = QDir::IgnoreCase | QDir::LocaleAware;
    switch (fileSortOrder) {
    case ByName:
        return flags | QDir::Name;
    case ByModifyTime:
        return flags | QDir::Time;
    case BySize:
        return flags | QDir::Size;
    default:
        // Any unknown value, like Unsorted itself, gives an unsorted listing.
        return flags | QDir::Unsorted;
    }
}

QFileInfoList FolderStepper::folderEntries(const QString &folder, const QStringList &patterns, int fileSortOrder)
{
    // Without QDir::CaseSensitive the name filters ignore case: camera
    // files are often .CR2 or .DNG.
    return QDir(folder).entryInfoList(patterns, QDir::Files, sortFlags(fileSortOrder));
}

QString FolderStepper::stepBase(const QString &loadedPath, const QString &failedLoadPath, bool moveOnFailedLoad)
{
    // The failed path is used only when the preference is on and a failure is recorded.
    if (moveOnFailedLoad && !failedLoadPath.isEmpty())
        return failedLoadPath;
    return loadedPath;
}

QString FolderStepper::stepTarget(const QString &base, int step, const QStringList &patterns, int fileSortOrder)
{
    if (base.isEmpty())
        return QString();
    const QFileInfo baseInfo(base);
    // Both sides go through absoluteFilePath and cleanPath, so "a/./b.nef" and "a/b.nef" compare
    // equal; the comparison itself is case-sensitive.
    const QString wanted = QDir::cleanPath(baseInfo.absoluteFilePath());
    const QFileInfoList entries = folderEntries(baseInfo.absolutePath(), patterns, fileSortOrder);
    qsizetype position = -1;
    // A linear search in which the first equal entry wins.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (QDir::cleanPath(entries[i].absoluteFilePath()) == wanted) {
            position = i;
            break;
        }
    }
    // Empty when the base was renamed or removed, or no longer matches the patterns.
    if (position < 0)
        return QString();
    const qsizetype target = position + step;
    // There is no wrap-around. Example: position 0 with step -1 gives -1, and the last entry with
    // step +1 passes the end; both give an empty path.
    if (target < 0 || target >= entries.size())
        return QString();
    return entries[target].absoluteFilePath();
}

QString FolderStepper::noFileText(const QString &word)
{
    // Translated in the same context, with "next" or "previous" filled in.
    return QCoreApplication::translate("Tessivane", "<font color=red>No %1 file.</font>").arg(word);
}
