/*
 * Implements IAppService over one TMainWindow for calls from server threads. Reads of window state
 * run on the UI thread through RunOnUiAndWait, with FClosing letting a waiting caller give up.
 * Reload and document updates are handed to SafeSync and return without a result. Hardware and
 * inventory queries go through FRaw directly on the calling thread. Every UI-thread lambda
 * captures its own QPointer copy and checks it when it runs.
 */
#include "WindowService.h"

#include "DocumentUpdates.h"
#include "HardwareInventory.h"
#include "HardwareKinds.h"
#include "HardwareRuntime.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "PhoneInterfaces.h"
#include "ProcessingInterfaces.h"
#include "UiDispatch.h"

namespace {
QList<TPageDefinition*> Pages(TMainWindow& w) {
    QList<TPageDefinition*> pages;
    for (int k = 0; k < TMainWindow::kPageCount; ++k)
        pages.append(w.Page(k));
    return pages;
}
} // namespace

TWindowService::TWindowService(TMainWindow& window)
    : FWindow(&window), FRaw(&window), FWorkDir(window.WorkDir()) {}

QString TWindowService::ProgramVersion() const {
    return QStringLiteral(LUMETRA_VERSION);
}

QSize TWindowService::PageArea() const {
    QSize out;
    QPointer<TMainWindow> w = FWindow;
    // When the wait gives up, or the window or tab 0 is gone, out keeps its default empty QSize.
    // IsLoading likewise falls back to false.
    RunOnUiAndWait(
        [&out, w] {
            if (w)
                out = w->TabItem(0) ? w->TabItem(0)->size() : QSize();
        },
        &FClosing);
    return out;
}

bool TWindowService::IsLoading() const {
    bool out = false;
    QPointer<TMainWindow> w = FWindow;
    RunOnUiAndWait([&out, w] { out = w && w->IsLoading(); }, &FClosing);
    return out;
}

void TWindowService::RequestReload() {
    QPointer<TMainWindow> w = FWindow;
    // The window and its closing state are checked when the lambda runs, so a request that arrives
    // during shutdown does nothing.
    SafeSync([w] {
        if (w && !w->IsClosing())
            w->ReloadApp(false);
    });
}

void TWindowService::RequestMetadataUpdate() {
    QPointer<TMainWindow> w = FWindow;
    SafeSync([w] {
        if (w && !w->IsClosing())
            lumetra::documents::UpdateMetadata(w->WorkDir(), Pages(*w));
    });
}

void TWindowService::RequestMessagingUpdate() {
    QPointer<TMainWindow> w = FWindow;
    SafeSync([w] {
        if (w && !w->IsClosing())
            lumetra::documents::UpdateMessaging(w->WorkDir(), Pages(*w));
    });
}

std::optional<QJsonObject> TWindowService::DeviceList(TDeviceCentre centre) {
    THardwareRuntime& hw = FRaw->Hardware();
    switch (centre) {
    case TDeviceCentre::Consoles:
        return hw.ConsoleCenter()->BuildJSON();
    case TDeviceCentre::Processing:
        // A processing or telephony centre that is absent or lacks the expected interface gives
        // nullopt rather than an empty object.
        if (auto c = std::dynamic_pointer_cast<IAudioProcessingCenter>(hw.ProcessingCentre()))
            return c->BuildJSON();
        return std::nullopt;
    case TDeviceCentre::Telephony:
        if (auto c = std::dynamic_pointer_cast<ITalvoPhoneLineCenter>(hw.TelephonyCentre()))
            return c->BuildJSON();
        return std::nullopt;
    }
    // Reached only with an enum value outside the three cases.
    return std::nullopt;
}

QJsonArray TWindowService::SchemaList() {
    return FRaw->Hardware().Prototypes().SchemaList();
}

QList<TDeviceStatus> TWindowService::DeviceStatus() {
    THardwareRuntime& hw = FRaw->Hardware();
    QList<TDeviceStatus> out;
    // One status per inventory entry, in the order Read returns them.
    for (const TInventoryEntry& e : lumetra::inventory::Read(FWorkDir)) {
        const int kind = lumetra::kinds::IdFromName(e.kind);
        IHardwareCentrePtr centre;
        QString name;
        switch (lumetra::kinds::FamilyOf(kind)) {
        case lumetra::kinds::Family::Consoles:
            centre = std::dynamic_pointer_cast<IHardwareCentre>(hw.ConsoleCenter());
            name = QStringLiteral("consoles");
            break;
        case lumetra::kinds::Family::Processing:
            centre = hw.ProcessingCentre();
            name = QStringLiteral("processing");
            break;
        case lumetra::kinds::Family::Telephony:
            centre = hw.TelephonyCentre();
            name = QStringLiteral("telephony");
            break;
        // An unknown kind leaves the centre null and the family name empty, so the entry reads "No
        // driver".
        case lumetra::kinds::Family::None:
            break;
        }
        const ITalvoHardwarePtr dev = centre ? centre->GetDeviceFromUID(e.uid) : nullptr;
        TDeviceStatus s{e.uid, e.kind, name, dev && dev->Connected(), {}};
        // The driver's own text is used when GetStatus succeeds with something non-empty.
        // Otherwise the text is "Connected" or "Not connected", taken from Connected().
        if (!dev)
            s.statusText = QStringLiteral("No driver");
        else if (!dev->GetStatus(s.statusText) || s.statusText.isEmpty())
            s.statusText = s.connected ? QStringLiteral("Connected") : QStringLiteral("Not connected");
        out.append(s);
    }
    return out;
}

QStringList TWindowService::KnownKinds() {
    QStringList out;
    for (const auto& k : lumetra::kinds::Table())
        out.append(QString::fromLatin1(k.name));
    return out;
}

// Always returns empty bytes, and sets the message when error is given.
QByteArray TWindowService::RenderLayoutPng(const QByteArray&, QString* error) {
    if (error)
        *error = QStringLiteral("page previews are not drawn by this build");
    return {};
}
