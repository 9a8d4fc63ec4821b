/*
 * Answers the web layer's questions about the running program. Hardware questions (device lists,
 * schemas, statuses, kinds) read the hardware runtime on the calling thread. Window questions go
 * through OnUi, which posts the work with SafeSync and waits in 50 ms slices until the answer
 * arrives, the FUiWaitMs deadline passes or closing begins. When the window does not answer,
 * PageArea gives an empty size, IsLoading says loading and RenderLayoutPng gives an error text.
 * Reload requests are posted to the UI thread, where one single-shot timer owned by the runtime
 * merges a burst into one reload.
 */
#include "RuntimeService.h"

#include "AppRuntime.h"
#include "HardwareKinds.h"
#include "HardwareRuntime.h"
#include "UiDispatch.h"

#include <QBuffer>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Runs fn on the UI thread and waits for its result, at most `waitMs` and
// never past the start of the close sequence. Work given up on still runs if
// the UI thread already took it, but its result is dropped; work not yet
// taken is skipped.
template <typename T> std::optional<T> OnUi(TAppRuntime& runtime, std::function<T()> fn, int waitMs) {
    // On the UI thread fn runs directly, because this thread could not run the posted work while
    // it waits below.
    if (lumetra::IsUiThread())
        return fn();
    // Held through a shared_ptr so the posted lambda can still use it after a caller that gave up
    // has returned.
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool abandoned = false;
        std::optional<T> result;
    };
    auto state = std::make_shared<State>();
    SafeSync(&runtime, [state, fn = std::move(fn)] {
        {
            std::lock_guard<std::mutex> g(state->m);
            if (state->abandoned)
                return;
        }
        // fn runs outside the lock; holding it would keep the waiting thread from waking at its
        // deadline until fn ends.
        T value = fn();
        {
            std::lock_guard<std::mutex> g(state->m);
            state->result = std::move(value);
        }
        state->cv.notify_all();
    });
    // The deadline is fixed once, so wakeups and 50 ms slices never stretch it; 10000 ms is at
    // most about 200 slices.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::unique_lock<std::mutex> l(state->m);
    // In slices: the close sequence does not notify, but it must never wait
    // for a server thread that waits for it.
    while (!state->result && !runtime.IsClosing() && std::chrono::steady_clock::now() < deadline)
        state->cv.wait_for(l, std::chrono::milliseconds(50));
    // Marked under the same lock the lambda takes before running fn, so work not yet started sees
    // the mark.
    if (!state->result)
        state->abandoned = true;
    return std::move(state->result);
}

// Identity by pointer; any centre that is neither the processing nor the telephony centre is named
// consoles.
QString CentreName(const IHardwareCentrePtr& centre, const THardwareRuntime& hw) {
    if (centre == hw.ProcessingCentre())
        return QStringLiteral("processing");
    if (centre == hw.TelephonyCentre())
        return QStringLiteral("telephony");
    return QStringLiteral("consoles");
}

} // namespace

TRuntimeService::TRuntimeService(TAppRuntime& runtime) : FRuntime(runtime) {}

// The QPointer is null when the runtime already deleted the timer. Otherwise deleting it here
// keeps its timeout lambda, which captures this, from running after the service is gone.
TRuntimeService::~TRuntimeService() {
    delete FReloadTimer.data();
}

std::optional<lumetra::TUiStallFigures> TRuntimeService::UiStalls() const {
    // Nothing until SetStallMonitor has been called.
    if (!FStalls)
        return std::nullopt;
    return FStalls->Figures();
}

QString TRuntimeService::WorkDir() const {
    return FRuntime.Options().workDir;
}

QString TRuntimeService::ProgramVersion() const {
    return QStringLiteral(LUMETRA_VERSION);
}

QSize TRuntimeService::PageArea() const {
    return OnUi<QSize>(
               FRuntime, [this] { return FRuntime.Shell() ? FRuntime.Shell()->PageArea() : QSize(); },
               FUiWaitMs)
        .value_or(QSize());
}

bool TRuntimeService::IsLoading() const {
    // A UI thread that does not answer is busy, most likely reloading.
    return OnUi<bool>(
               FRuntime, [this] { return FRuntime.Shell() && FRuntime.Shell()->IsLoading(); }, FUiWaitMs)
        .value_or(true);
}

void TRuntimeService::RequestReload() {
    // The timer lives on the UI thread, so scheduling is posted there from the server thread.
    SafeSync(&FRuntime, [this] { ScheduleReload(); });
}

void TRuntimeService::ScheduleReload() {
    if (!FReloadTimer) {
        FReloadTimer = new QTimer(&FRuntime);
        FReloadTimer->setSingleShot(true);
        QObject::connect(FReloadTimer, &QTimer::timeout, &FRuntime, [this] {
            if (FRuntime.Shell())
                FRuntime.Shell()->Reload(false);
        });
    }
    // An idle timer opens a new burst, so the clock for the maximum delay starts here.
    if (!FReloadTimer->isActive()) {
        FFirstReloadRequest.start();
        FReloadTimer->start(kReloadSettleMs);
        return;
    }
    // Example: a first request at 0 ms arms 250 ms. One at 100 ms restarts with min(900, 250) and
    // fires at 350. With requests every 200 ms, one at 800 ms gets 200 and fires at 1000. Past
    // 1000 ms the clamp gives 0.
    const qint64 left = kReloadMaxDelayMs - FFirstReloadRequest.elapsed();
    FReloadTimer->start(int(std::clamp<qint64>(left, 0, kReloadSettleMs)));
}

bool TRuntimeService::ReloadPending() const {
    return FReloadTimer && FReloadTimer->isActive();
}

void TRuntimeService::RequestMetadataUpdate() {
    SafeSync(&FRuntime, [this] { FRuntime.UpdateMetadata(); });
}

void TRuntimeService::RequestMessagingUpdate() {
    SafeSync(&FRuntime, [this] { FRuntime.UpdateMessaging(); });
}

std::optional<QJsonObject> TRuntimeService::DeviceList(TDeviceCentre centre) {
    THardwareRuntime& hw = FRuntime.Hardware();
    IHardwareCentrePtr c;
    switch (centre) {
    case TDeviceCentre::Consoles:
        c = hw.ConsoleCenter();
        break;
    case TDeviceCentre::Processing:
        c = hw.ProcessingCentre();
        break;
    case TDeviceCentre::Telephony:
        c = hw.TelephonyCentre();
        break;
    }
    // Nothing while the runtime holds no centre of that family.
    if (!c)
        return std::nullopt;
    return c->DeviceListJSON();
}

QJsonArray TRuntimeService::SchemaList() {
    return FRuntime.Hardware().Prototypes().SchemaList();
}

QList<TDeviceStatus> TRuntimeService::DeviceStatus() {
    THardwareRuntime& hw = FRuntime.Hardware();
    QList<TDeviceStatus> out;
    // Processing, consoles, telephony in that order, skipping any centre not plugged in; the
    // console centre is converted so the list has one element type.
    for (const IHardwareCentrePtr& centre :
         {hw.ProcessingCentre(), IHardwareCentrePtr(hw.ConsoleCenter()), hw.TelephonyCentre()}) {
        if (!centre)
            continue;
        const QString centreName = CentreName(centre, hw);
        for (const ITalvoHardwarePtr& d : centre->Devices()) {
            TDeviceStatus s;
            s.uid = d->GetUID();
            // The kind stays empty for a device that is not TBasicHardware or whose id has no
            // name.
            if (auto* basic = dynamic_cast<TBasicHardware*>(d.get()))
                s.kind = lumetra::kinds::NameFromId(basic->InternalID()).value_or(QString());
            s.centre = centreName;
            s.connected = d->Connected();
            d->GetStatus(s.statusText);
            out << s;
        }
    }
    return out;
}

QStringList TRuntimeService::KnownKinds() {
    THardwarePrototypes& prototypes = FRuntime.Hardware().Prototypes();
    QStringList out;
    // Only kinds that have both a prototype and a name, in PrototypeOrder.
    for (int kind : lumetra::kinds::PrototypeOrder())
        if (prototypes.GetHardwareFromInternalID(kind))
            if (auto name = lumetra::kinds::NameFromId(kind))
                out << *name;
    return out;
}

QByteArray TRuntimeService::RenderLayoutPng(const QByteArray& layoutJson, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    // Rejected before any work reaches the UI thread.
    if (layoutJson.size() > kMaxLayoutBytes)
        return fail(QStringLiteral("layout too large (%1 bytes, at most %2)")
                        .arg(layoutJson.size())
                        .arg(kMaxLayoutBytes));
    struct Rendered {
        QImage image;
        QString error;
    };
    const std::optional<Rendered> r = OnUi<Rendered>(
        FRuntime,
        [this, layoutJson] {
            Rendered out;
            // Closing is checked again here, as it may have begun after the work was posted.
            if (IAppShell* shell = FRuntime.Shell(); shell && !FRuntime.IsClosing())
                out.image = shell->RenderLayout(layoutJson, &out.error);
            else
                out.error = QStringLiteral("the program is closing");
            return out;
        },
        FUiWaitMs);
    // No result means the wait ended without an answer; closing or the deadline decides which text
    // is given.
    if (!r)
        return fail(FRuntime.IsClosing() ? QStringLiteral("the program is closing")
                                         : QStringLiteral("the screen did not answer in time"));
    if (r->image.isNull())
        return fail(r->error.isEmpty() ? QStringLiteral("nothing was drawn") : r->error);
    // Encoded here, on the server thread: the UI thread only draws.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!r->image.save(&buffer, "PNG"))
        return fail(QStringLiteral("PNG encoding failed"));
    return png;
}
