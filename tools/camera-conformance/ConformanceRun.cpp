/*
 * Builds the conformance cases from the camera list and the body table, runs each one, and reports
 * the results. `plan` walks the database cameras, pairs each with its body row, and adds one case
 * for each alias. It then applies the `only` and `sample` filters and groups the cases by format.
 * `run` sends every case through `runCase` on a thread pool: write the test file, read it with our
 * library and with dcraw, compare. Then, on one thread, it asks the decision table about each
 * difference. `m_cases` and `m_results` are index-parallel, so `plan` must come before `run`, and
 * `run` before `rows`, `summary` or the counts.
 */
#include "ConformanceRun.h"

#include "DcrawReader.h"
#include "LibraryReader.h"
#include "TestFileMaker.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <numeric>

namespace {

// True only when the file opened and every byte was written; a short write counts as a failure.
bool save(const QString &path, const std::vector<uint8_t> &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly)
           && f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// Failed, and any value outside the enum, falls through to "FAILED".
QString statusName(ConformanceResult::Status s)
{
    switch (s) {
    case ConformanceResult::Equal: return QStringLiteral("equal");
    case ConformanceResult::Decided: return QStringLiteral("decided");
    case ConformanceResult::Undecided: return QStringLiteral("UNDECIDED");
    case ConformanceResult::Unread: return QStringLiteral("unread");
    case ConformanceResult::Failed: break;
    }
    return QStringLiteral("FAILED");
}

}

// Both conditions are needed: the body row must be marked compared, and its comma-separated
// `unreadmodes` option must not name the camera's mode. For example, `unreadmodes` "a,b" with mode
// "b" gives false.
bool ConformanceRun::isCompared(const ConformanceCase &c)
{
    return c.body->compared
           && !c.body->option(QStringLiteral("unreadmodes")).split(u',', Qt::SkipEmptyParts).contains(c.camera->mode);
}

ConformanceRun::ConformanceRun(const CameraList &cameras, const BodyTable &bodies, const DecisionTable &decisions)
    : m_cameras(cameras), m_bodies(bodies), m_decisions(decisions)
{
}

// Alias rows carry the model string actually written, so one body's rows can be told apart, and
// the `only` filter can pick an alias by that name.
QString ConformanceRun::rowName(const ConformanceCase &c) const
{
    QString name = c.camera->label();
    if (!c.aliasId.isEmpty())
        name += QStringLiteral(" as \"%1\"").arg(c.fileModel);
    return name;
}

// Clears every earlier result, so `plan` can be called again with other options.
void ConformanceRun::plan(const Options &options)
{
    m_cases.clear();
    m_missingBodies.clear();
    m_staleBodies.clear();
    QSet<const BodyRow *> used;
    QSet<QString> aliasesDone;
    for (const DatabaseCamera &cam : m_cameras.cameras()) {
        // Unsupported and dng cameras get no case, and they are not reported as missing.
        if (!cam.supported || cam.mode == u"dng")
            continue;
        ConformanceCase c;
        c.camera = &cam;
        c.body = m_bodies.find(cam.make, cam.model);
        // A camera without a body row gets no case; it is listed in the summary and counted by
        // `problemCount`.
        if (!c.body) {
            m_missingBodies.append(cam.label());
            continue;
        }
        used.insert(c.body);
        // The body row may give the model string its files carry; without one, the database model
        // is written.
        c.fileModel = c.body->fileModel.isEmpty() ? cam.model : c.body->fileModel;
        m_cases.push_back(c);
        // Each model string a body's files carry, once a body (its first
        // entry stands for the others).
        const QString key = cam.make + QChar(0) + cam.model;
        // The NUL separator keeps make "A B" with model "C" apart from make "A" with model "B C".
        // A camera listed again under another mode adds no second set of aliases.
        if (aliasesDone.contains(key))
            continue;
        aliasesDone.insert(key);
        // Each alias case copies the main case, with only the written model and the canonical id
        // replaced.
        for (const DatabaseCamera::Alias &a : cam.aliases) {
            ConformanceCase ac = c;
            ac.fileModel = a.model;
            ac.aliasId = a.id;
            m_cases.push_back(ac);
        }
    }
    // A row counts as used when `find` returned its address for some planned camera.
    for (const BodyRow &r : m_bodies.rows())
        if (!used.contains(&r))
            m_staleBodies.append(QStringLiteral("line %1: %2 %3").arg(r.line).arg(r.make, r.model));

    // Applied after the missing and stale lists are built, so those reports do not depend on the
    // filter.
    if (!options.only.isEmpty())
        m_cases.erase(std::remove_if(m_cases.begin(), m_cases.end(),
                                     [&](const ConformanceCase &c) { return !rowName(c).contains(options.only); }),
                      m_cases.end());
    // Runs after `only` and keeps only compared, non-alias cases. A format with no row marked
    // sample=1 is left out entirely.
    if (options.sample) {
        // The camera each format's line marks (sample=1), its first entry:
        // a quick pass over every decoder.
        QSet<QString> formats;
        std::vector<ConformanceCase> sample;
        for (const ConformanceCase &c : m_cases)
            if (isCompared(c) && c.aliasId.isEmpty() && c.body->option(QStringLiteral("sample")) == u"1"
                && !formats.contains(c.body->format)) {
                formats.insert(c.body->format);
                sample.push_back(c);
            }
        m_cases = sample;
    }
    // Being stable, the sort keeps database order within each format. Case indexes, file names and
    // rows all follow this order.
    std::stable_sort(m_cases.begin(), m_cases.end(), [](const ConformanceCase &a, const ConformanceCase &b) {
        return a.body->format < b.body->format;
    });
}

// The result's status starts as Failed, so every early return with an error reports a failure.
ConformanceResult ConformanceRun::runCase(const ConformanceCase &c, const Options &options, int index) const
{
    ConformanceResult r;
    if (!isCompared(c)) {
        r.status = ConformanceResult::Unread;
        return r;
    }
    // An alias shows only whether its name is found: a small file will do.
    BodyRow body = *c.body;
    if (!c.aliasId.isEmpty())
        body.options.remove(QStringLiteral("size"));
    const TestFile file = TestFileMaker::make(*c.camera, body, c.fileModel);
    if (!file.error.isEmpty()) {
        r.error = QStringLiteral("not written: %1").arg(file.error);
        return r;
    }
    // The file name is the case index padded to four digits; index 7 becomes "0007". Indexes are
    // unique within a run, so concurrent cases never share a file.
    const QString base = QDir(options.keepDir).filePath(QStringLiteral("%1").arg(index, 4, 10, QChar(u'0')));
    const QString path = base + file.extension, dcrawPath = base + QStringLiteral("-dcraw") + file.extension;
    // When the maker gives separate bytes for dcraw, dcraw reads its own "-dcraw" copy instead of
    // the file our library reads.
    const bool copy = !file.dcrawBytes.empty();
    if (!save(path, file.bytes) || (copy && !save(dcrawPath, file.dcrawBytes))) {
        r.error = QStringLiteral("cannot save %1").arg(path);
        return r;
    }
    // Our library reads the bytes from memory; dcraw reads the saved file.
    const Reading ours = LibraryReader::read(file.bytes);
    const Reading dcraw = DcrawReader::read(copy ? dcrawPath : path);
    // The Canon files at their bodies' raw size are large: gone once read.
    if (!options.keepFiles) {
        QFile::remove(path);
        QFile::remove(dcrawPath);
    }
    r.dcrawModel = file.dcrawModel;
    r.dcrawKnows = dcraw.knowsCamera;
    const DatabaseCamera &cam = *c.camera;
    // An alias is expected to be identified as its canonical model, not as the model string
    // written.
    Comparison::Expected expected{cam.idMake, c.aliasId.isEmpty() ? cam.idModel : c.aliasId, cam.mode};
    // Database levels are looked up for the ISO the test file is written at; with no entry, both
    // stay -1.
    if (const DatabaseCamera::Levels *l = cam.levelsFor(TestFileMaker::isoWritten)) {
        expected.databaseBlack = l->black;
        expected.databaseWhite = l->white;
    }
    r.differences = Comparison::compare(ours, dcraw, expected);
    // Only identity and open differences are kept for an alias.
    if (!c.aliasId.isEmpty())
        std::erase_if(r.differences,
                      [](const Difference &d) { return d.field != u"identity" && d.field != u"open"; });
    // Undecided is not set here; `run` sets it once the decisions are known.
    r.status = r.differences.empty() ? ConformanceResult::Equal : ConformanceResult::Decided;
    return r;
}

// The scratch folder lives only for this call, so unkept test files go with it. The caller's
// `keepFiles` is ignored and derived from `keepDir` instead.
void ConformanceRun::run(const Options &options)
{
    QTemporaryDir scratch;
    Options o = options;
    o.keepFiles = !options.keepDir.isEmpty();
    if (o.keepFiles)
        QDir().mkpath(o.keepDir);
    else
        o.keepDir = scratch.path();
    QThreadPool pool;
    pool.setMaxThreadCount(options.jobs > 0 ? options.jobs : QThread::idealThreadCount());
    // Each case is mapped by its index, so `runCase` can name its files. `blockingMapped` returns
    // results in input order, so `m_results[i]` belongs to `m_cases[i]`.
    std::vector<int> indexes(m_cases.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    m_results = QtConcurrent::blockingMapped<std::vector<ConformanceResult>>(
        &pool, indexes, [&](int i) { return runCase(m_cases[size_t(i)], o, i); });

    // Decided here, on one thread: the table marks the rules it used.
    for (size_t i = 0; i < m_cases.size(); ++i) {
        ConformanceResult &r = m_results[i];
        const ConformanceCase &c = m_cases[i];
        // One decision is pushed per difference, in the same order; `rows` and `summary` pair them
        // by index.
        for (const Difference &d : r.differences) {
            r.decisions.push_back(m_decisions.decide(d.field, c.camera->make, c.camera->model, c.camera->mode,
                                                     c.body->format, d.ours, d.dcraw));
            // A single undecided difference marks the whole row Undecided; Equal rows have no
            // differences and keep their status.
            if (r.decisions.back().kind == Decision::Undecided)
                r.status = ConformanceResult::Undecided;
        }
    }
}

// A negative field width pads to the left, so the status fills 9 columns and the format 4.
QStringList ConformanceRun::rows() const
{
    QStringList out;
    for (size_t i = 0; i < m_cases.size(); ++i) {
        const ConformanceCase &c = m_cases[i];
        const ConformanceResult &r = m_results[i];
        QString line = QStringLiteral("%1  %2  %3").arg(statusName(r.status), -9).arg(c.body->format, -4).arg(rowName(c));
        QStringList notes;
        // For an uncompared body, the note gives its format or note; for a compared body, it names
        // the mode `unreadmodes` excluded.
        if (r.status == ConformanceResult::Unread)
            notes.append(QStringLiteral("not read yet: %1")
                             .arg(c.body->compared ? QStringLiteral("its %1 files").arg(c.camera->mode)
                                                   : c.body->note.isEmpty() ? c.body->format : c.body->note));
        if (r.status == ConformanceResult::Failed)
            notes.append(r.error);
        // A relative's model takes precedence. Otherwise, "does not know" is shown only for rows
        // that were read, when dcraw's reading says it does not know the camera or the body row
        // names "unknown".
        if (!r.dcrawModel.isEmpty())
            notes.append(QStringLiteral("dcraw read it as its relative \"%1\"").arg(r.dcrawModel));
        else if (r.status != ConformanceResult::Unread && r.status != ConformanceResult::Failed
                 && (!r.dcrawKnows || c.body->dcrawModel == u"unknown"))
            notes.append(QStringLiteral("dcraw does not know it"));
        for (size_t k = 0; k < r.differences.size(); ++k) {
            const Difference &d = r.differences[k];
            const Decision &dec = r.decisions[k];
            // For identity, the dcraw side of a difference holds the expected database entry, so
            // it is labelled that way.
            const QString other = d.field == u"identity" ? QStringLiteral("expected") : QStringLiteral("dcraw");
            notes.append(QStringLiteral("%1: ours %2, %3 %4 [%5%6]")
                             .arg(d.field, d.ours, other, d.dcraw, Decision::kindName(dec.kind),
                                  dec.line ? QStringLiteral(", rule %1").arg(dec.line) : QString()));
        }
        if (!notes.isEmpty())
            line += QStringLiteral("  | ") + notes.join(QStringLiteral("; "));
        out.append(line);
    }
    return out;
}

// Counts undecided differences, not rows; one row can add several.
int ConformanceRun::undecidedCount() const
{
    int n = 0;
    for (const ConformanceResult &r : m_results)
        for (const Decision &d : r.decisions)
            n += d.kind == Decision::Undecided;
    return n;
}

// Stale body rows and undecided differences do not count; only missing bodies and failed cases do.
int ConformanceRun::problemCount() const
{
    int n = int(m_missingBodies.size());
    for (const ConformanceResult &r : m_results)
        n += r.status == ConformanceResult::Failed;
    return n;
}

QStringList ConformanceRun::summary() const
{
    QStringList out;
    // Keyed maps, so formats, fields and reasons are printed in sorted order.
    QMap<ConformanceResult::Status, int> byStatus;
    QMap<QString, int> byFormat, unreadFormats;
    int unknown = 0, relatives = 0, aliases = 0;
    QMap<QString, QMap<QString, int>> byField;   // field -> decision -> count
    QMap<QString, int> undecidedGroups;           // field and reason -> count
    for (size_t i = 0; i < m_cases.size(); ++i) {
        const ConformanceResult &r = m_results[i];
        const ConformanceCase &c = m_cases[i];
        ++byStatus[r.status];
        if (r.status == ConformanceResult::Unread)
            ++unreadFormats[c.body->format];
        else
            ++byFormat[c.body->format];
        aliases += !c.aliasId.isEmpty();
        relatives += !r.dcrawModel.isEmpty();
        // The same condition `rows` uses for its "does not know" note, so the two agree.
        unknown += r.status != ConformanceResult::Unread && r.status != ConformanceResult::Failed && r.dcrawModel.isEmpty()
                   && (!r.dcrawKnows || c.body->dcrawModel == u"unknown");
        for (size_t k = 0; k < r.differences.size(); ++k) {
            const Decision &d = r.decisions[k];
            ++byField[r.differences[k].field][Decision::kindName(d.kind)];
            if (d.kind == Decision::Undecided)
                ++undecidedGroups[r.differences[k].field + QStringLiteral(": ")
                                  + (d.reason.isEmpty() ? QStringLiteral("no rule") : d.reason)];
        }
    }
    out.append(QStringLiteral("Summary"));
    out.append(QStringLiteral("  rows: %1 (%2 of them aliases of a body's main name)").arg(m_cases.size()).arg(aliases));
    out.append(QStringLiteral("  equal: %1, decided differences only: %2, with undecided differences: %3, "
                              "not read yet: %4, failed: %5")
                   .arg(byStatus.value(ConformanceResult::Equal)).arg(byStatus.value(ConformanceResult::Decided))
                   .arg(byStatus.value(ConformanceResult::Undecided)).arg(byStatus.value(ConformanceResult::Unread))
                   .arg(byStatus.value(ConformanceResult::Failed)));
    out.append(QStringLiteral("  compared against a relative dcraw knows: %1; dcraw does not know the body: %2")
                   .arg(relatives)
                   .arg(unknown));
    QStringList formats;
    for (auto it = byFormat.begin(); it != byFormat.end(); ++it)
        formats.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
    out.append(QStringLiteral("  compared by format: ") + formats.join(QStringLiteral(", ")));
    formats.clear();
    for (auto it = unreadFormats.begin(); it != unreadFormats.end(); ++it)
        formats.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
    if (!formats.isEmpty())
        out.append(QStringLiteral("  not read yet by format: ") + formats.join(QStringLiteral(", ")));
    out.append(QStringLiteral("  differences by field:"));
    for (auto it = byField.begin(); it != byField.end(); ++it) {
        QStringList kinds;
        for (auto k = it.value().begin(); k != it.value().end(); ++k)
            kinds.append(QStringLiteral("%1 %2").arg(k.key()).arg(k.value()));
        out.append(QStringLiteral("    %1: %2").arg(it.key(), -9).arg(kinds.join(QStringLiteral(", "))));
    }
    out.append(QStringLiteral("  undecided differences: %1").arg(undecidedCount()));
    for (auto it = undecidedGroups.begin(); it != undecidedGroups.end(); ++it)
        out.append(QStringLiteral("    %1 x %2").arg(it.value(), 4).arg(it.key()));
    // At most the first ten missing cameras are named; "; ..." marks that there are more.
    if (!m_missingBodies.isEmpty())
        out.append(QStringLiteral("  database cameras without a line in bodies.tsv: %1: %2%3")
                       .arg(m_missingBodies.size())
                       .arg(m_missingBodies.mid(0, 10).join(QStringLiteral("; ")),
                            m_missingBodies.size() > 10 ? QStringLiteral("; ...") : QString()));
    if (!m_staleBodies.isEmpty())
        out.append(QStringLiteral("  bodies.tsv lines no database camera uses: ")
                   + m_staleBodies.join(QStringLiteral("; ")));
    return out;
}
