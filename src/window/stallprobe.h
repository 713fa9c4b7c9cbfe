#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class HttpHelper;
class InstallRun;

// Measures how long the GUI thread goes without serving its events, over a whole run (staging
// builds, MIROVA_STALL_PROBE=1; the benchmarks read its log lines). A timer ticks every 10 ms;
// a tick that comes late by more than 50 ms is logged as "gui stall: <ms> ms in phase <phase>",
// and each phase's worst lateness is logged when the next phase begins
// ("gui stall probe: phase <phase> worst <ms> ms over <ms> ms").
class StallProbe : public QObject
{
    Q_OBJECT

public:
    StallProbe(InstallRun &run, HttpHelper &downloader, QObject *parent);

    // True in staging builds with MIROVA_STALL_PROBE=1.
    [[nodiscard]] static bool enabled();

private:
    void tick();
    void enterPhase(const char *phase);

    QTimer mTimer;
    QElapsedTimer mSinceTick;
    QElapsedTimer mSincePhase;
    const char *mPhase = "start";
    qint64 mWorstMs = 0;
};
