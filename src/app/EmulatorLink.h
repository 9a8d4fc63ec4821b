#pragma once
// The application's side of the console emulators: creates and activates them
// on the first reload, keeps the key buttons of every page and the emulated
// user-module buttons in step after each reload and on each client change,
// and passes key presses to the clients.

#include "AxiaRecords.h"

#include <QString>
#include <QStringList>
#include <memory>

class IPageSet;
struct TAppOptions;
class TAxiaModuleEmulator;
class TAxia93ProtocolEmulator;
struct TAxiaButton;

class TEmulatorLink {
public:
    static constexpr int kModules = 50;
    static constexpr int kButtonsPerModule = 49;

    // Takes the address and ports; the options must outlive the link.
    explicit TEmulatorLink(const TAppOptions& options);
    ~TEmulatorLink();

    // After the pages are built: creates the emulators the first time (or lets
    // the pages show what the emulator holds), then copies every key's look
    // into the emulator.
    void AfterReload();
    // The pages whose key buttons follow the emulator; null detaches them.
    void AttachPages(const IPageSet* pages) { FPages = pages; }
    // Closing: no client is served any more.
    void Deactivate();
    void KeyButtonEvent(int moduleId, int buttonId, TButtonStatus status);

    TAxiaModuleEmulator* Emulator() const { return F4010.get(); }
    TAxia93ProtocolEmulator* Emulator93() const { return F93.get(); }
    // Ports that could not be opened, for the screen and the log.
    const QStringList& Errors() const { return FErrors; }

private:
    void Create();
    void PushKeyLooks();
    void ApplyAppearance(int module, int key, const TAxiaButton& button, bool fromRefresh);
    void ReportError(const QString& text);

    const TAppOptions& FOptions;
    const IPageSet* FPages = nullptr;
    bool FCreated = false;
    bool FRefreshing = false;
    std::unique_ptr<TAxiaModuleEmulator> F4010;
    std::unique_ptr<TAxia93ProtocolEmulator> F93;
    QStringList FErrors;
};
