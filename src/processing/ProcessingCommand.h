#pragma once
// One request to a processing device: its text, how its response ends and
// how the response is read.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

enum class TAudioCommandType : uint8_t { _GET = 0, _SET = 1, _NOTIFY = 2 };

class IAudioProcessingCommands {
public:
    virtual ~IAudioProcessingCommands() = default;
    virtual QString getName() const = 0;
    virtual QString getCommand() const = 0;
    // The text written to traffic logs: the command without its secrets.
    virtual QString getLogText() const { return getCommand(); }
    virtual void SetData(const QStringList& lines) = 0;
    virtual bool checkEOL(const QString& line) const = 0;
    virtual bool interpretResponse() = 0;
};

class TBasicProcessingCommand : public IAudioProcessingCommands {
public:
    explicit TBasicProcessingCommand(TAudioCommandType method) : Method(method) {}
    void SetData(const QStringList& lines) override { Response = lines; }
    const QStringList& GetResponse() const { return Response; }

    TAudioCommandType Method;

protected:
    QStringList Response;
};
