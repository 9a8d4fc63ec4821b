#pragma once
// The main window's side of the console emulators: creates and activates them
// on the first reload, keeps the key buttons of every page and the emulated
// user-module buttons in step after each reload and on each client change,
// and passes key presses to the clients.

#include "AxiaRecords.h"

#include <QString>
#include <QStringList>
#include <memory>

class TMainWindow;
class TAxiaModuleEmulator;
class TAxia93ProtocolEmulator;
struct TAxiaButton;

class TEmulatorLink {
public:
    static constexpr int kModules = 50;
    static constexpr int kButtonsPerModule = 49;

    explicit TEmulatorLink(TMainWindow& w);
    ~TEmulatorLink();

    // After the pages are built: creates the emulators the first time (or lets
    // the pages show what the emulator holds), then copies every key's look
    // into the emulator.
    void AfterReload();
    // Closing: no client is served any more.
    void Deactivate();
    void KeyButtonEvent(int moduleId, int buttonId, TButtonStatus status);

    TAxiaModuleEmulator* Emulator() const { return F4010.get(); }
    TAxia93ProtocolEmulator* Emulator93() const { return F93.get(); }
    // Messages shown for ports that could not be opened.
    const QStringList& Errors() const { return FErrors; }

private:
    void Create();
    void PushKeyLooks();
    void ApplyAppearance(int module, int key, const TAxiaButton& button, bool fromRefresh);
    void ReportError(const QString& text);

    TMainWindow& W;
    bool FCreated = false;
    bool FRefreshing = false;
    std::unique_ptr<TAxiaModuleEmulator> F4010;
    std::unique_ptr<TAxia93ProtocolEmulator> F93;
    QStringList FErrors;
};
