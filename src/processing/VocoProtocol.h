#pragma once
// The Voco 8 text protocol: command objects and the pure readers of its
// answers, kept apart from the socket so they can be tested line by line.

#include "ProcessingCommand.h"
#include "ProcessingInterfaces.h"

namespace lumetra::voco {

// Processors a unit will create at most, whatever the licence list says.
constexpr int kMaxProcessors = 64;
// Presets kept from one list, whatever the device sends.
constexpr int kMaxPresets = 2000;

// A greeting is "+Welcome ..." followed by "READY".
bool IsGreeting(const QStringList& lines);
// The login answer must be exactly "OK": "NOT OK" is a refusal. The answer
// is the last line: a stray line may come before it.
bool LoginAccepted(const QStringList& lines);
// The device's refusal of a command: "NOT OK" or "ERROR ...".
bool IsRefusal(const QString& line);
// Licence lines of the processors ("+VOCO..."), counted.
int CountProcessorLicences(const QStringList& lines);
// "PRESET.LISTID?" answer: the uid in columns 4 to 11 and the name from
// column 13, up to a line equal to "OK", at most kMaxPresets of them. False
// when the device marks an error with "*" as the second character of the
// first line.
bool ParsePresetList(const QStringList& lines, TAudioPresetMap* out);
// "!CH2.PRESET.ONAIRID=0003", "*CH2.PRESET.ONAIRID=3" or
// "CH2.PRESET.ONAIRID=3": processor 2, preset uid "3" (the number is read as
// an integer, so leading zeros go).
bool ParseOnAirLine(const QString& line, int* processor, QString* presetUid);
// Traffic logs never carry the password.
QString MaskedLogin(const QString& commandText);

class CmdLogin final : public TBasicProcessingCommand {
public:
    CmdLogin(QString user, QString password)
        : TBasicProcessingCommand(TAudioCommandType::_SET), FUser(std::move(user)),
          FPassword(std::move(password)) {}
    QString getName() const override { return QStringLiteral("LOGIN"); }
    QString getCommand() const override { return QStringLiteral("LOGIN %1,%2").arg(FUser, FPassword); }
    QString getLogText() const override { return MaskedLogin(getCommand()); }
    // The answer is one line, accepted or not: a refusal must end the wait.
    // Any other line (a stray or garbled one) must not, or the real answer
    // would come later and be taken for the next command's.
    bool checkEOL(const QString& line) const override {
        return line == QLatin1String("OK") || IsRefusal(line);
    }
    bool interpretResponse() override { return LoginAccepted(Response); }

private:
    QString FUser, FPassword;
};

class CmdProcessorAvailable final : public TBasicProcessingCommand {
public:
    CmdProcessorAvailable() : TBasicProcessingCommand(TAudioCommandType::_GET) {}
    QString getName() const override { return QStringLiteral("Processor Available"); }
    QString getCommand() const override { return QStringLiteral("LIC.LIST?"); }
    bool checkEOL(const QString& line) const override { return line == QLatin1String("OK"); }
    bool interpretResponse() override {
        Count = CountProcessorLicences(Response);
        return Count > 0;
    }
    int Count = 0;
};

class CmdPresetList final : public TBasicProcessingCommand {
public:
    CmdPresetList() : TBasicProcessingCommand(TAudioCommandType::_GET) {}
    QString getName() const override { return QStringLiteral("Preset List"); }
    QString getCommand() const override { return QStringLiteral("PRESET.LISTID?"); }
    bool checkEOL(const QString& line) const override {
        return line == QLatin1String("OK") || IsRefusal(line);
    }
    bool interpretResponse() override { return ParsePresetList(Response, &Presets); }
    TAudioPresetMap Presets;
};

class CmdSetPreset final : public TBasicProcessingCommand {
public:
    CmdSetPreset(int processor, QString presetUid)
        : TBasicProcessingCommand(TAudioCommandType::_SET), FProcessor(processor),
          FPreset(std::move(presetUid)) {}
    QString getName() const override { return QStringLiteral("Set Preset"); }
    QString getCommand() const override {
        return QStringLiteral("CH%1.PRESET.ONAIRID=%2").arg(FProcessor).arg(FPreset);
    }
    // Ended by the device's acceptance or refusal only, and judged by it
    // (see CmdLogin).
    bool checkEOL(const QString& line) const override {
        return line.startsWith(QLatin1String("OK")) || IsRefusal(line);
    }
    bool interpretResponse() override { return !Response.isEmpty() && Response.last().startsWith("OK"); }

private:
    int FProcessor;
    QString FPreset;
};

// Subscribes to the processor's on-air changes; a device that tells the
// current value with its acknowledgement fills OnAir.
class CmdChannelPreset final : public TBasicProcessingCommand {
public:
    explicit CmdChannelPreset(int processor)
        : TBasicProcessingCommand(TAudioCommandType::_NOTIFY), FProcessor(processor) {}
    QString getName() const override { return QStringLiteral("Channel Preset"); }
    QString getCommand() const override { return QStringLiteral("CH%1.PRESET.ONAIRID!").arg(FProcessor); }
    // Ended by the acknowledgement or a refusal only (see CmdLogin): an "OK"
    // left over from the on-air question asked before it is no answer.
    bool checkEOL(const QString& line) const override {
        return line.startsWith(QLatin1Char('*')) || IsRefusal(line);
    }
    bool interpretResponse() override;
    QString OnAir; // empty when the acknowledgement does not carry it

private:
    int FProcessor;
};

// Asks for the preset on air of one processor. Devices answer with the bare
// value line, some with an "OK" after it: the value line ends the answer,
// and an "OK" that follows is taken up by the subscription sent next (whose
// own answer starts with "*"), so it can never answer another command.
class CmdOnAirPreset final : public TBasicProcessingCommand {
public:
    explicit CmdOnAirPreset(int processor)
        : TBasicProcessingCommand(TAudioCommandType::_GET), FProcessor(processor) {}
    QString getName() const override { return QStringLiteral("On-air Preset"); }
    QString getCommand() const override { return QStringLiteral("CH%1.PRESET.ONAIRID?").arg(FProcessor); }
    bool checkEOL(const QString& line) const override;
    bool interpretResponse() override;
    QString OnAir;

private:
    int FProcessor;
};

} // namespace lumetra::voco
