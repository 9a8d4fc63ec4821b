#pragma once
// The test and demo control channel: command lines from stdin and/or from
// a TCP port on loopback, each answered with one reply line.

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>

namespace lumetra::sim {

class Simulator;

class ControlPort : public QObject {
    Q_OBJECT
public:
    explicit ControlPort(Simulator* sim);
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    QString name() const;
    // Reads commands from file descriptor 0 until it ends.
    void readStdin();

private:
    void onStdin();
    Simulator* FSim;
    QTcpServer FServer;
    QSocketNotifier* FStdin = nullptr;
    QByteArray FStdinBuffer;
};

} // namespace lumetra::sim
