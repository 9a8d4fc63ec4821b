#pragma once
// A simulated Callvane telephone controller on UDP: receives on ADDR:rxPort,
// answers the last client that spoke to it on that client's address at
// txPort. Lives on the simulator's thread.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <random>

class QUdpSocket;

namespace lumetra::sim {

struct CallvaneSpec {
    QHostAddress address;
    quint16 rxPort = 45001;
    quint16 txPort = 45000;
    int lines = 8;
};

class CallvaneDevice : public QObject {
    Q_OBJECT
public:
    struct Line {
        int state = 0; // the controller's own state code
        QString number;
        QStringList fields; // four caller fields, "N:Jean" style
        QString message;
        int level = -40;
        int ringingMs = 0; // how long an unanswered call has rung
    };

    CallvaneDevice(const CallvaneSpec& spec, QObject* parent);
    ~CallvaneDevice() override;

    bool listen(QString* error);
    void animate(quint32 seed, int speedup);
    QString endpointLine() const;
    const CallvaneSpec& spec() const { return FSpec; }

    // Control commands; each returns "OK ..." or "ERROR ...".
    QString ring(int line, const QString& number, const QString& name);
    QString hangup(int line);
    QString dtmf(int line, QChar digit);
    QString error(int line, const QString& text);
    QString instantMessage(const QString& text);
    QString setState(int line, int code, const QString& number);
    // A silent controller takes datagrams and answers none of them.
    void setSilent(bool silent) { FSilent = silent; }
    const Line& line(int n) const { return FLines[n - 1]; }
    int received() const { return FReceived; }

private:
    void readPending();
    void handle(const QByteArray& record);
    void sendRecords(const QList<QByteArray>& records);
    QByteArray stateRecord(int line) const;
    QByteArray countRecord() const;
    QList<QByteArray> allStates() const;
    void changed(int line);
    void levelsTick();
    void animateTick();
    bool validLine(int line) const { return line >= 1 && line <= FLines.size(); }

    CallvaneSpec FSpec;
    QUdpSocket* FSocket = nullptr;
    QList<Line> FLines;
    QHostAddress FClient; // the last sender; none until someone speaks
    bool FSilent = false;
    int FReceived = 0;
    QTimer FLevels;
    QTimer FAnimate;
    int FSpeedup = 1;
    int FNextCallMs = 0;
    std::mt19937 FRandom{1};
};

} // namespace lumetra::sim
