#pragma once
// SIGTERM (a service manager's stop) and SIGINT (Ctrl+C) as a close request.
// The handler only writes one byte to a pipe; the UI thread reads it through
// a socket notifier and runs the ordinary close from its event loop.

#include <QObject>

class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    // One per process; the previous handlers come back when it is destroyed.
    explicit TStopSignals(QObject* parent = nullptr);
    ~TStopSignals() override;

    bool IsInstalled() const { return FNotifier != nullptr; }

signals:
    void stopRequested(int signalNumber);

private:
    void Drain();

    QSocketNotifier* FNotifier = nullptr;
};
