/*
 * Implements a software-only phone unit: sixteen in-memory lines whose state changes only through
 * the Do* commands, each change reported to the listener with its line number. A 100 ms timer,
 * stopped and restarted around every tick, gives busy lines a random level and reports all the
 * lines. Start and stop may arrive from another thread, so they post their work to the UI thread
 * through FContext, and FRunTurn makes a stop that arrives before a queued start win.
 */
#include "VirtualPhoneUnit.h"

#include "HardwareKinds.h"
#include "JsonPath.h"
#include "ParamBuilder.h"

#include <QFile>
#include <QJsonDocument>
#include <UiDispatch.h>

// FContext is the timer's parent and so owns it. The lines are created once and never replaced, so
// the pointers Lines() hands out stay valid for the unit's lifetime.
TVirtualPhoneUnit::TVirtualPhoneUnit()
    : TBasicHardware(lumetra::kinds::VirtualPhone, QStringLiteral("[Ondaris] Tellari")),
      FContext(std::make_unique<QObject>()), FTimer(new QTimer(FContext.get())) {
    FTimer->setInterval(kTickMs);
    QObject::connect(FTimer, &QTimer::timeout, FContext.get(), [this] { Tick(); });
    for (int k = 1; k <= kMaxPhoneLines; ++k)
        FLines[static_cast<size_t>(k - 1)] = std::make_shared<TVirtualPhoneLine>(k);
}

TVirtualPhoneUnit::~TVirtualPhoneUnit() = default;

QJsonObject TVirtualPhoneUnit::GetModel() {
    // clang-format off
    return TParamBuilder::CreateNew(QStringLiteral("ONDARIS.VIRTUALPHONE"), QStringLiteral("Tellari"))
        ->AddSetup()->name(QStringLiteral("HARDWARE"))
            ->AddParam()->id("name")->name("name")->hint("hardware label")->asString()->SetDefault("Tellari #1")->back()->back()
        ->back()->ToJSON();
    // clang-format on
}

// Because ConfigurationIsOk always returns true, the result depends only on the two loads.
bool TVirtualPhoneUnit::LoadFromJSON(const QString& fileName) {
    if (!TBasicHardware::LoadFromJSON(fileName))
        return false;
    const auto setup = lumetra::json::ReadObjectFile(fileName);
    if (!setup)
        return false;
    SetHardwareName(setup->value(QStringLiteral("name")).toString());
    return ConfigurationIsOk();
}

void TVirtualPhoneUnit::AddAllOptions(QJsonArray& list) {
    list.append(PhoneUnitOptions(GetHardwareName(), GetUID(), kMaxPhoneLines));
}

// Line numbers outside 1..16, such as 0 or 17, give nullptr, so every Do* method ignores them
// without reporting anything.
TVirtualPhoneLine* TVirtualPhoneUnit::Line(int32_t lineNumber) {
    if (lineNumber < 1 || lineNumber > kMaxPhoneLines)
        return nullptr;
    return FLines[static_cast<size_t>(lineNumber - 1)].get();
}

void TVirtualPhoneUnit::Notify(int32_t lineNumber) {
    if (FOnModified)
        FOnModified(this, GetUID(), lineNumber);
}

void TVirtualPhoneUnit::SetStatus(int32_t lineNumber, TPhoneStatus status) {
    auto* l = Line(lineNumber);
    if (!l)
        return;
    l->FEtat = status;
    Notify(lineNumber);
}

// Resets status and caller fields; the number, message and level are kept.
void TVirtualPhoneUnit::DoClear(int32_t lineNumber) {
    auto* l = Line(lineNumber);
    if (!l)
        return;
    l->FEtat = psEmpty;
    l->FAuditeur.clear();
    l->FChamps = {};
    Notify(lineNumber);
}

void TVirtualPhoneUnit::DoUpdate(int32_t lineNumber, const QString& phoneNumber, TPhoneStatus State,
                                 const QString& MessageContent) {
    auto* l = Line(lineNumber);
    if (!l)
        return;
    l->FTelNumber = phoneNumber;
    l->FEtat = State;
    l->FMessage = MessageContent;
    Notify(lineNumber);
}

// The array holds the same line objects the unit modifies, not copies of them.
TPhoneLines TVirtualPhoneUnit::Lines() {
    TPhoneLines out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = FLines[i];
    return out;
}

void TVirtualPhoneUnit::TriggerEvents() {
    if (!FOnModified)
        return;
    for (int k = 1; k <= kMaxPhoneLines; ++k)
        Notify(k);
}

void TVirtualPhoneUnit::StartUnit() {
    // Called from the centre's start thread: the lines, their listeners and
    // the timer all belong to the UI thread, so the work goes there. It is
    // queued, not waited for: a start thread that the UI thread is joining
    // (a close during a start) must not wait on that same UI thread.
    const uint64_t turn = FRunTurn.fetch_add(1) + 1;
    SafeSync(FContext.get(), [this, turn] {
        if (FRunTurn.load() != turn)
            return; // a stop came in between: the unit stays stopped
        FRunning = true;
        // Lines are cleared only when a listener is set; without one they keep their earlier
        // contents.
        if (FOnModified)
            for (int k = 1; k <= kMaxPhoneLines; ++k) {
                DoClear(k);
                Notify(k);
            }
        FTimer->start();
    });
}

// The increment on its own is enough to cancel any start still queued.
void TVirtualPhoneUnit::StopUnit() {
    FRunTurn.fetch_add(1);
    SafeSync(FContext.get(), [this] {
        FRunning = false;
        FTimer->stop();
    });
}

// Stopping first keeps ticks from piling up while listeners run. Because of the enum order, every
// status after psReady gets a level from −40 to −1, while empty and ready lines get −40.
void TVirtualPhoneUnit::Tick() {
    FTimer->stop();
    std::uniform_int_distribution<int> level(-40, -1);
    for (auto& l : FLines)
        l->FdB = static_cast<int8_t>(l->FEtat > psReady ? level(FRandom) : -40);
    TriggerEvents();
    // A listener may have stopped the unit meanwhile.
    if (FRunning)
        FTimer->start();
}
