#pragma once
// The control channel's commands as a table: each device family adds its own
// rows, so a new simulated device brings its commands without touching the
// dispatcher. Every command answers one line, "OK ..." or "ERROR ...".

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace lumetra::sim {

class Simulator;

// The words of one command line, with typed readers for its arguments.
class ControlArgs {
public:
    explicit ControlArgs(const QString& line);

    int count() const { return static_cast<int>(FWords.size()); }
    QString word(int i) const { return i < count() ? FWords[i] : QString(); }
    QString lower(int i) const { return word(i).toLower(); }
    // A loopback IPv4 address at word i.
    bool address(int i, QHostAddress* out) const;
    bool integer(int i, int* out) const;
    // Everything after word i, as typed (keeps the spaces of a raw line).
    QString tail(int i) const;

private:
    QString FLine;
    QStringList FWords;
};

QString ControlOk(const QString& detail = {});
QString ControlError(const QString& message);

struct ControlCommand {
    QString name;     // lower case, matched without regard to case
    QString synopsis; // e.g. "fader ADDR N GAIN_DB"
    QString help;     // what it does, for the help listing
    std::function<QString(Simulator&, const ControlArgs&)> run;
};

class ControlTable {
public:
    void add(ControlCommand command);
    QString dispatch(Simulator& sim, const QString& line) const;
    // One line per command: synopsis, then what it does.
    QString helpText() const;
    const ControlCommand* find(const QString& name) const;

private:
    std::vector<ControlCommand> FCommands;
};

// The rows of each family, in the order the help lists them.
void AddConsoleCommands(ControlTable& table);
void AddLwrpCommands(ControlTable& table);
// Voco 8 and Omnia 9 (ProcessingCommands.cpp).
void AddProcessingCommands(ControlTable& table);
void AddFaultCommands(ControlTable& table);
void AddCallvaneCommands(ControlTable& table);
void AddGeneralCommands(ControlTable& table);

} // namespace lumetra::sim
