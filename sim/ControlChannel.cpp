#include "ControlChannel.h"

#include "Simulator.h"

#include <QTcpSocket>
#include <cstdio>
#include <unistd.h>

namespace lumetra::sim {

QString ControlHelp() {
    return QStringLiteral(
        "fader ADDR N GAIN_DB            someone else moves fader N\n"
        "faderset ADDR N k=v[,k=v]       any fader property (ON_State=ON, src_id=105, ...)\n"
        "profile ADDR ID                 switch the show profile\n"
        "mon ADDR KEY VALUE|auto         force a monitor state (tt_st, cr_dim, st_dim, cr_mute, st_mute)\n"
        "vmix ADDR SUB IN|master k=v[,k=v]  virtual mixer input or master, in the console's dialect\n"
        "gpi ADDR PORT PINS              set logic inputs (lhx...); a console ADDR means its internal xNode\n"
        "gpo ADDR PORT PINS              set logic outputs\n"
        "meter ADDR ICH|OCH N PL PR [RL RR]  set meter levels, tenths of a dB\n"
        "drop [ADDR]                     drop every connection (of ADDR, or everywhere)\n"
        "refuse ADDR|all MS              refuse connections for MS ms\n"
        "stall ADDR|all MS               neither read nor write for MS ms\n"
        "garble ADDR PORT                send a garbled line to every client of ADDR:PORT\n"
        "half ADDR PORT GAP_MS LINE      send LINE in two halves GAP_MS apart\n"
        "raw ADDR PORT LINE              send LINE to every client of ADDR:PORT\n"
        "list                            listening endpoints\n"
        "quit                            stop the simulator");
}

ControlPort::ControlPort(Simulator* sim) : QObject(sim), FSim(sim) {
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = FServer.nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine()).trimmed();
                    if (line.isEmpty())
                        continue;
                    const QString reply = FSim->command(line);
                    s->write(reply.toUtf8() + "\n");
                }
                if (s->bytesAvailable() > 4096)
                    s->abort();
            });
        }
    });
}

bool ControlPort::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (FServer.listen(address, port))
        return true;
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(address.toString())
                 .arg(port)
                 .arg(FServer.errorString());
    return false;
}

QString ControlPort::name() const {
    return QStringLiteral("%1:%2").arg(FServer.serverAddress().toString()).arg(FServer.serverPort());
}

void ControlPort::readStdin() {
    FStdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(FStdin, &QSocketNotifier::activated, this, &ControlPort::onStdin);
}

void ControlPort::onStdin() {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        // End of input: a notifier left on would fire without pause.
        FStdin->setEnabled(false);
        return;
    }
    FStdinBuffer.append(buf, n);
    qsizetype lf;
    while ((lf = FStdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(FStdinBuffer.left(lf)).trimmed();
        FStdinBuffer.remove(0, lf + 1);
        if (line.isEmpty())
            continue;
        const QString reply = FSim->command(line);
        std::fprintf(stdout, "%s\n", reply.toUtf8().constData());
        std::fflush(stdout);
    }
    if (FStdinBuffer.size() > 64 * 1024)
        FStdinBuffer.clear();
}

} // namespace lumetra::sim
