// What the real main window keeps resident after a large file when small
// ones follow: a 96 MP 14-bit lossless DNG with RGB on, then three 64 x 48
// files. Whatever was held for reuse while the large file was shown should
// be given back once a small one is in place.
//
// Prints the process's resident memory and the spare frames after each
// file, and the idle window's as the baseline. Runs on any platform plugin
// (QT_QPA_PLATFORM=offscreen will do): nothing is timed.

#include "BenchClock.h"
#include "BenchSettings.h"
#include "KaldrisFrames.h"
#include "LoadScene.h"
#include "Tessivane.h"
#include "TW_Settings.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void report(const char *what, const char *file)
{
    settle();
    std::printf("  %-22s %-14s %10.1f %8zu %10.1f\n", what, file, double(BenchClock::statusKb("VmRSS")) / 1024,
                kaldris::spareFrameCount(), double(kaldris::spareFrameBytes()) / (1 << 20));
}

} // namespace

int main(int argc, char **argv)
{
    const BenchSettings settings;
    if (!settings.isValid())
        return 1;
    QApplication app(argc, argv);
    {
        // The large file gets its RGB rendering too.
        TW_Settings prefs("Preferences");
        prefs.setValue(QStringLiteral("maxRGBMegapixels"), 100);
    }

    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.dng"));
    if (!LoadScene::write(large, 12000, 8000, 14, 0.0))
        return 1;
    QStringList small;
    for (int i = 1; i <= 3; ++i) {
        small << dir.filePath(QStringLiteral("small_%1.dng").arg(i));
        if (!LoadScene::write(small.last(), 64, 48, 14, 0.5 * i))
            return 1;
    }

    Tessivane window;
    window.show();
    std::printf("load average %.2f, %d threads, platform %s\n", BenchClock::loadAverage(),
                QThread::idealThreadCount(), qPrintable(QGuiApplication::platformName()));
    std::printf("  %-22s %-14s %10s %8s %10s\n", "", "file", "RSS MB", "spares", "spare MB");
    report("idle window", "");
    if (!window.openFile(large)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(large));
        return 1;
    }
    report("large file", "large.dng");
    for (int i = 0; i < small.size(); ++i) {
        if (!window.openFile(small[i])) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(small[i]));
            return 1;
        }
        report(i == 0 ? "then small files" : "", qPrintable(QFileInfo(small[i]).fileName()));
    }
    window.closeCurrentFile();
    report("file closed", "");
    std::printf("load average at the end %.2f\n", BenchClock::loadAverage());
    return 0;
}
