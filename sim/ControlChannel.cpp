/*
 * Feeds command lines from two sources, clients of a QTcpServer and standard input, into
 * Simulator::command, and writes each reply back as one line to where the command came from. Both
 * paths trim each line, skip blank ones and cap how much unterminated input they hold. The TCP
 * path works only after listen() succeeds. The stdin path starts only once readStdin() has been
 * called.
 */
#include "ControlChannel.h"

#include "Simulator.h"

#include <QTcpSocket>
#include <cstdio>
#include <unistd.h>

namespace lumetra::sim {

ControlPort::ControlPort(Simulator* sim) : QObject(sim), FSim(sim) {
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = FServer.nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            // The socket is the connection context, so this handler goes away with the socket.
            // Only whole lines are taken; a partial line waits in the socket for more bytes.
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine()).trimmed();
                    if (line.isEmpty())
                        continue;
                    const QString reply = FSim->command(line);
                    s->write(reply.toUtf8() + "\n");
                }
                // What is left here holds no newline, so more than 4096 bytes of it is an overlong
                // line, and the connection is cut.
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
    // A read can end mid-line, so only text up to each newline is handled, and the rest stays
    // buffered for the next read.
    while ((lf = FStdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(FStdinBuffer.left(lf)).trimmed();
        FStdinBuffer.remove(0, lf + 1);
        if (line.isEmpty())
            continue;
        const QString reply = FSim->command(line);
        std::fprintf(stdout, "%s\n", reply.toUtf8().constData());
        std::fflush(stdout);
    }
    // Stdin has the same kind of cap at 64 KiB: an unterminated remainder is thrown away rather
    // than grown.
    if (FStdinBuffer.size() > 64 * 1024)
        FStdinBuffer.clear();
}

} // namespace lumetra::sim
