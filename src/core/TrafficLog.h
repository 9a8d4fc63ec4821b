#pragma once
// The traffic log of every connection, drivers and emulators alike: one
// switch for the whole program (the application file's "debug", or
// --traffic-log), off by default. Lines go to hourly files under
// "logs/traffic" in the working folder, secrets masked before they are written.
//
// Line clients and servers call TrafficLog for each line sent ('>') or
// received ('<'); the call costs one atomic read while the log is off.

#include <QByteArray>
#include <QString>
#include <functional>

namespace lumetra {

void SetTrafficLogEnabled(bool on);
bool TrafficLogEnabled();

// Turns a line into what may be written: passwords and the like masked.
using TTrafficMask = std::function<QByteArray(const QByteArray& line)>;

// The mask used when a connection names none: the word after LOGIN and the
// value of any parameter whose name speaks of a password, secret or token.
QByteArray MaskSecrets(const QByteArray& line);

// `direction`: '>' sent, '<' received, '!' an event of the connection itself.
void TrafficLog(const QString& connection, char direction, const QByteArray& line,
                const TTrafficMask& mask = {});

// Where lines go instead of the files (tests); empty restores the files.
using TTrafficSink = std::function<void(const QString& text)>;
void SetTrafficSink(TTrafficSink sink);

} // namespace lumetra
