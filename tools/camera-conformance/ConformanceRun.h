// One conformance run: every database camera in a format we read, written
// as its body writes it and read by our library and by dcraw; the
// differences decided by the decision table; rows and a summary printed.
#ifndef CONFORMANCERUN_H
#define CONFORMANCERUN_H

#include "BodyTable.h"
#include "CameraList.h"
#include "Comparison.h"
#include "DecisionTable.h"
#include "Reading.h"

#include <QString>
#include <QStringList>

#include <vector>

struct ConformanceCase {
    const DatabaseCamera *camera = nullptr;
    const BodyRow *body = nullptr;      // null: the table has no line for it
    QString fileModel;                  // the model string written
    QString aliasId;                    // for an alias: its canonical model
};

struct ConformanceResult {
    enum Status { Equal, Decided, Undecided, Unread, Failed };
    Status status = Failed;
    QString error;                      // Failed: why
    QString dcrawModel;                 // the relative's model dcraw read, when one was used
    bool dcrawKnows = true;
    std::vector<Difference> differences;
    std::vector<Decision> decisions;    // one a difference
};

class ConformanceRun {
public:
    struct Options {
        bool sample = false;            // one camera a format
        QString only;                   // a pattern the camera's row name must contain
        QString keepDir;                // keep the test files there
        bool keepFiles = false;         // set by the run: a keep folder was given
        int jobs = 0;                   // 0: one a core
    };

    ConformanceRun(const CameraList &cameras, const BodyTable &bodies, const DecisionTable &decisions);
    // The cases of the run; rows the body table lacks or has in excess are
    // reported by the summary.
    void plan(const Options &options);
    void run(const Options &options);
    // One line a camera, then the summary.
    QStringList rows() const;
    QStringList summary() const;
    int undecidedCount() const;
    // Database cameras without a body line, files that could not be written
    // or read by either side: the run is not complete.
    int problemCount() const;

private:
    // False for bodies (or modes of them) in a format the library does not read yet.
    static bool isCompared(const ConformanceCase &c);
    ConformanceResult runCase(const ConformanceCase &c, const Options &options, int index) const;
    QString rowName(const ConformanceCase &c) const;

    const CameraList &m_cameras;
    const BodyTable &m_bodies;
    const DecisionTable &m_decisions;
    std::vector<ConformanceCase> m_cases;
    std::vector<ConformanceResult> m_results;
    QStringList m_missingBodies, m_staleBodies;
};

#endif
