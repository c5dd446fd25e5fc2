// camera-conformance: writes a small file for every camera the database
// lists in a format we read, as that body writes it, and compares what our
// library reads with what dcraw reads from the same file. Every difference
// needs a decision in decisions.tsv; see decisions.md beside this file.
#include "BodyTable.h"
#include "CameraList.h"
#include "ConformanceRun.h"
#include "DcrawReader.h"
#include "DecisionTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// Printed for an unknown option and for an option that takes a value but comes last; main then
// exits with status 2.
void usage()
{
    std::fprintf(stderr,
                 "usage: camera-conformance [--sample] [--only TEXT] [--jobs N] [--keep DIR] [--output FILE]\n"
                 "                          [--quiet] [--allow-undecided]\n"
                 "                          [--bodies TSV] [--decisions TSV] [--cameras XML]\n"
                 "  --sample           one camera a format\n"
                 "  --only TEXT        the cameras whose row name contains TEXT\n"
                 "  --keep DIR         keep the test files in DIR\n"
                 "  --output FILE      also write the rows and the summary to FILE\n"
                 "  --quiet            print only rows with undecided differences or failures, and the summary\n"
                 "  --allow-undecided  exit 0 even while differences are undecided\n");
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Both defaults come from build-time definitions, so the tool runs from any working directory;
    // the three table options replace them.
    const QString here = QStringLiteral(TW_CONFORMANCE_DIR);
    QString bodiesPath = QDir(here).filePath(QStringLiteral("bodies.tsv"));
    QString decisionsPath = QDir(here).filePath(QStringLiteral("decisions.tsv"));
    QString camerasPath = QStringLiteral(TW_CAMERAS_XML);
    QString outputPath;
    bool quiet = false, allowUndecided = false;
    ConformanceRun::Options options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option that needs a value but has none after it fails every branch below and ends in
        // usage, rather than reading past the end.
        const bool more = i + 1 < args.size();
        if (a == u"--sample")
            options.sample = true;
        else if (a == u"--quiet")
            quiet = true;
        else if (a == u"--allow-undecided")
            allowUndecided = true;
        else if (a == u"--only" && more)
            options.only = args[++i];
        else if (a == u"--jobs" && more)
            options.jobs = args[++i].toInt();
        else if (a == u"--keep" && more)
            options.keepDir = args[++i];
        else if (a == u"--output" && more)
            outputPath = args[++i];
        else if (a == u"--bodies" && more)
            bodiesPath = args[++i];
        else if (a == u"--decisions" && more)
            decisionsPath = args[++i];
        else if (a == u"--cameras" && more)
            camerasPath = args[++i];
        else {
            usage();
            return 2;
        }
    }
    // Exit status 77 is the conventional "test skipped" code, so it stays apart from 1 (problems
    // or undecided differences) and 2 (bad usage or unreadable input).
    if (!DcrawReader::available()) {
        std::fprintf(stderr, "camera-conformance: dcraw is not installed (tools/bootstrap.sh installs it)\n");
        return 77;
    }
    CameraList cameras;
    BodyTable bodies;
    DecisionTable decisions;
    QString error;
    // The reads stop at the first one that fails, so error holds only that table's message.
    if (!cameras.read(camerasPath, &error) || !bodies.read(bodiesPath, &error) || !decisions.read(decisionsPath, &error)) {
        std::fprintf(stderr, "camera-conformance: %s\n", qPrintable(error));
        return 2;
    }

    // plan must come before run; both get the same options, so --sample, --only and --jobs apply
    // to both.
    ConformanceRun run(cameras, bodies, decisions);
    run.plan(options);
    run.run(options);

    QStringList lines = run.rows();
    QStringList shown;
    // With --quiet only rows starting with UNDECIDED or FAILED are kept for the terminal; the
    // output file still gets every row.
    for (const QString &l : lines)
        if (!quiet || l.startsWith(QStringLiteral("UNDECIDED")) || l.startsWith(QStringLiteral("FAILED")))
            shown.append(l);
    QStringList summary = run.summary();
    // Unused decision rules are reported only on a full run, since --sample or --only leaves out
    // cameras whose differences would have used other rules.
    if (!options.sample && options.only.isEmpty()) {
        QStringList unused;
        for (int line : decisions.unusedLines())
            unused.append(QString::number(line));
        if (!unused.isEmpty())
            summary.append(QStringLiteral("  decision rules no difference used (lines of decisions.tsv): ")
                           + unused.join(u' '));
    }
    QTextStream out(stdout);
    // A blank line separates the rows from the summary.
    for (const QString &l : shown + QStringList{QString()} + summary)
        out << l << '\n';
    out.flush();
    if (!outputPath.isEmpty()) {
        QFile f(outputPath);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
            std::fprintf(stderr, "camera-conformance: cannot write %s\n", qPrintable(outputPath));
            return 2;
        }
        QTextStream file(&f);
        for (const QString &l : lines + QStringList{QString()} + summary)
            file << l << '\n';
    }
    // Problems fail the run even with --allow-undecided; undecided differences fail it only
    // without that flag.
    if (run.problemCount())
        return 1;
    return run.undecidedCount() && !allowUndecided ? 1 : 0;
}
