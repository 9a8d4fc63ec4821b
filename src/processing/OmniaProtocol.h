#pragma once
// The Omnia 9 HTTP parameter interface: request paths of the eight
// processing points and the reader of a preset answer.

#include "ProcessingCommand.h"
#include "ProcessingInterfaces.h"

namespace lumetra::omnia {

constexpr int kProcessorCount = 8;

struct ProcessingPoint {
    const char* name;
    const char* path;
};
// Index 0 to 7; nullptr outside.
const ProcessingPoint* Point(int index);

struct PresetAnswer {
    TAudioPreset onAir; // uid empty when no listed preset carries the name
    TAudioPresetMap presets;
};

// First line: the on-air name between the first two double quotes. Each
// further line: a name (in double quotes when it holds a comma) and the uid
// after the comma that follows it. The on-air uid is that of the last listed
// preset whose name matches, ignoring the case of A to Z, and the name is
// then written as the list writes it. False for an empty answer.
bool ParsePresetAnswer(const QStringList& lines, PresetAnswer* out);

// A bounded view of a body: at most this many lines are read.
constexpr int kMaxAnswerLines = 4096;
QStringList BodyLines(const QByteArray& body);

class CmdChannelPreset final : public TBasicProcessingCommand {
public:
    CmdChannelPreset(TAudioCommandType method, int channel, QString presetId = {})
        : TBasicProcessingCommand(method), ChannelId(channel), PresetId(std::move(presetId)) {}
    QString getName() const override { return QStringLiteral("Channel Preset"); }
    // The request path; the preset id is percent-encoded, so a uid the
    // device sent cannot reshape the request.
    QString getCommand() const override;
    bool checkEOL(const QString&) const override { return true; }
    bool interpretResponse() override;

    int ChannelId;
    QString PresetId;
    PresetAnswer Answer;
};

} // namespace lumetra::omnia
