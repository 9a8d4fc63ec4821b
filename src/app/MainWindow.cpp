#include "MainWindow.h"

#include "AxiaConsoleKinds.h"
#include "AxiaXNode.h"
#include "ConsoleFanOut.h"
#include "Dialogs.h"
#include "EmulatorLink.h"
#include "Guarded.h"
#include "HardwareRuntime.h"
#include "IconNames.h"
#include "PageDefinition.h"
#include "PresetManager.h"
#include "ProcessingLink.h"
#include "Reloader.h"
#include "StatusTiles.h"
#include "TelephonyLink.h"
#include "TouchDispatch.h"
#include "UiDispatch.h"
#include "WaiterThread.h"
#include "WindowChrome.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>

namespace {
void SetTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

QFont Tahoma(int pixelSize, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The page a tab shows. Page widgets are placed by absolute coordinates.
class TTabItem : public QWidget {
public:
    explicit TTabItem(QWidget* parent) : QWidget(parent) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0x0E, 0x10, 0x13));
        setPalette(pal);
    }
};
} // namespace

TMainWindow::TMainWindow(TAppOptions options, QWidget* parent)
    : QWidget(parent), FOptions(std::move(options)) {
    if (FOptions.workDir.isEmpty())
        FOptions.workDir = QDir::currentPath();
    setWindowTitle(QStringLiteral("Lumetra"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x0E, 0x10, 0x13));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    // The application file decides the window's size, not its contents.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FHeader = new THeaderPicture(this);
    FHeader->setFixedHeight(80);
    FTabs = new TTabStrip(this);
    FStack = new QStackedWidget(this);
    layout->addWidget(FHeader);
    layout->addWidget(FTabs);
    layout->addWidget(FStack, 1);

    for (int t = 0; t <= kPageCount; ++t) {
        FTabItems[t] = new TTabItem(FStack);
        FTabItems[t]->setObjectName(t == 0 ? QStringLiteral("Home") : QStringLiteral("Tab%1").arg(t));
        FStack->addWidget(FTabItems[t]);
    }
    connect(FTabs, &TTabStrip::currentChanged, FStack, &QStackedWidget::setCurrentIndex);
    FTabs->SetGlyph(0, TIcoMoonHelper::fromConst(TIcoMoonNames::icon__home));
    FTabs->SetLib(0, QStringLiteral("home"));

    BuildHomeTab(FTabItems[0]);
    FPresetManager->SetOnSwitchPreset([this] { ReloadApp(false); });
    for (int k = 0; k < kPageCount; ++k)
        FPages[k] = std::make_unique<TPageDefinition>(FTabItems[k + 1], this);

    for (const char* dir : {"images", "setup", "layouts"})
        QDir(FOptions.workDir).mkpath(QString::fromLatin1(dir));

    FTouch = new TTouchDispatch(*this);

    FHardware = std::make_unique<THardwareRuntime>(FOptions.workDir);
    lumetra::axia::RegisterAxiaXNode(FHardware->Consoles());
    lumetra::axia::RegisterAxiaConsoles(FHardware->Consoles());
    ConnectStatusTiles(*FStatusTiles, *FHardware);
    FFanOut = std::make_shared<TConsoleFanOut>(*this);
    FHardware->ConsoleCenter()->RegisterEventListener(FFanOut);

    FReloader = std::make_unique<TReloader>(*this);
    FEmulators = std::make_unique<TEmulatorLink>(*this);
    FDialogs = std::make_unique<TDialogs>(*this);
    {
        TProcessingLink::Hooks hooks;
        hooks.pages = [this] {
            QList<TPageDefinition*> out;
            for (const auto& p : FPages)
                out.append(p.get());
            return out;
        };
        hooks.closing = [this] { return bClose; };
        hooks.dialog = [this] { return FDialogs ? FDialogs->Select() : nullptr; };
        hooks.clientRect = [this] { return ClientRectOnScreen(); };
        FProcessing = std::make_unique<TProcessingLink>(*FHardware, FOptions.workDir, std::move(hooks));
    }
    FTelephony = std::make_unique<TTelephonyLink>(
        *FHardware,
        [this] {
            QList<QWidget*> phones;
            for (const auto& p : FPages)
                if (p)
                    phones += p->List(TWidgetList::Phones);
            return phones;
        },
        FDialogs->NumberPad());

    FScheduler = std::make_unique<tWaiterThread>(QStringLiteral("Scheduler"), QThread::NormalPriority, false);
    FScheduler->SetTimeOut(4000);
    FScheduler->SetOnWork([this] { RunScheduler(); });

    FLoading = new TLoadingPanel(this);
    FLoading->setGeometry(rect());
}

TMainWindow::~TMainWindow() {
    Shutdown();
}

void TMainWindow::BuildHomeTab(QWidget* home) {
    auto* v = new QVBoxLayout(home);
    v->setContentsMargins(0, 20, 0, 0);
    v->setSpacing(10);

    auto* titleBox = new QWidget(home);
    auto* tl = new QVBoxLayout(titleBox);
    tl->setContentsMargins(30, 0, 30, 0);
    FTitle = new QLabel(titleBox);
    FTitle->setFont(Tahoma(60, true));
    SetTextColor(FTitle, Qt::white);
    FTitle->setAlignment(Qt::AlignCenter);
    FVersion = new QLabel(QStringLiteral("V") + QStringLiteral(LUMETRA_VERSION), titleBox);
    FVersion->setFont(Tahoma(14, false));
    SetTextColor(FVersion, QColor(0x9A, 0xA3, 0xAD));
    FVersion->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    tl->addWidget(FTitle);
    tl->addWidget(FVersion);
    v->addWidget(titleBox);

    auto* caption = new QLabel(QStringLiteral("Application Presets"), home);
    caption->setFont(Tahoma(26, true));
    SetTextColor(caption, Qt::white);
    caption->setContentsMargins(30, 0, 0, 0);
    v->addWidget(caption);
    auto* line = new QWidget(home);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, Qt::white);
    line->setPalette(lp);
    auto* lineRow = new QHBoxLayout;
    lineRow->setContentsMargins(30, 0, 30, 0);
    lineRow->addWidget(line);
    v->addLayout(lineRow);
    v->addSpacing(20);

    FPresetFlow = new TFlowPanel(home);
    FPresetFlow->setMinimumHeight(210);
    v->addWidget(FPresetFlow, 1);
    FPresetManager = std::make_unique<TPresetManager>(FPresetFlow);
    FStatusTiles = new TStatusTiles(home);
    v->addWidget(FStatusTiles);
}

QString TMainWindow::FilePath(const QString& relative) const {
    return QDir(FOptions.workDir).filePath(relative);
}

bool TMainWindow::IsLoading() const {
    return FLoading != nullptr && FLoading->isVisibleTo(this);
}

TPageDefinition* TMainWindow::Page(int k) const {
    return k >= 0 && k < kPageCount ? FPages[k].get() : nullptr;
}

QWidget* TMainWindow::TabItem(int tab) const {
    return tab >= 0 && tab <= kPageCount ? FTabItems[tab] : nullptr;
}

int TMainWindow::CurrentTab() const {
    return FTabs->CurrentIndex();
}

void TMainWindow::SetCurrentTab(int tab) {
    FTabs->SetCurrentIndex(tab);
    FStack->setCurrentIndex(FTabs->CurrentIndex());
}

QRect TMainWindow::ClientRectOnScreen() const {
    return QRect(mapToGlobal(QPoint(0, 0)), size());
}

void TMainWindow::Repaint() {
    // Paint now, without running the event loop: queued work (another reload,
    // a driver's event) must not run in the middle of a reload. A reload asks
    // at every step, and the translucent panel repaints everything beneath it:
    // more than once a frame is never seen and only slows the reload down.
    constexpr qint64 kFrameMs = 16;
    if (!FLoading || !FLoading->isVisible())
        return;
    if (FLoadingPainted.isValid() && FLoadingPainted.elapsed() < kFrameMs)
        return;
    FLoading->repaint();
    FLoadingPainted.start();
}

void TMainWindow::ApplyWindowRect(const QRect& r) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setGeometry(r);
    if (bInit && !isVisible())
        show();
}

void TMainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (FLoading)
        FLoading->setGeometry(rect());
}

void TMainWindow::ReloadApp(bool shutdownAll) {
    FReloader->Reload(shutdownAll);
}

void TMainWindow::SetDefaultPreset() {
    FReloader->SetDefaultPreset();
}

void TMainWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (bInit)
        return;
    bInit = true;
    const int delay = FOptions.firstLoadDelayMs;
    FFirstLoad = std::thread([this, delay] {
        std::unique_lock<std::mutex> lk(FFirstLoadMutex);
        if (FFirstLoadCv.wait_for(lk, std::chrono::milliseconds(delay), [this] { return FStopping.load(); }))
            return;
        SafeSync(this, [this] {
            ReloadApp(true);
            SetDefaultPreset();
        });
    });
    FScheduler->Start();
    FTitle->setText(QStringLiteral("Lumetra"));
}

void TMainWindow::RunScheduler() {
    // A console that throws must not end the scheduler for the rest of the run.
    lumetra::Guarded("scheduler tick",
                     [&] { FHardware->SchedulerTick([this] { RefreshStatusTiles(); }, &FStopping); });
}

bool TMainWindow::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return FTouch->HandleTouchEvent(static_cast<QTouchEvent*>(e));
    default:
        return QWidget::event(e);
    }
}

void TMainWindow::KeyButtonEvent(int moduleId, int buttonId, TButtonStatus status) {
    FEmulators->KeyButtonEvent(moduleId, buttonId, status);
}

IPhoneLineCommands* TMainWindow::PhoneLines() const {
    return FTelephony ? FTelephony->Router() : nullptr;
}

IConsoleCenterPtr TMainWindow::ConsoleCentre() const {
    return FHardware ? FHardware->ConsoleCenter() : nullptr;
}

namespace {
template <typename I> std::shared_ptr<I> Find(const IConsoleCenterPtr& centre, const QString& uid) {
    return centre ? std::dynamic_pointer_cast<I>(centre->GetDeviceFromUID(uid)) : nullptr;
}
} // namespace

void TMainWindow::OnVFaderChange(const QString& uid, int channel, TStatusEvent status, float gain) {
    if (auto unit = Find<IConsoleUnit>(ConsoleCentre(), uid); unit && unit->Connected())
        unit->setVirtualFader(channel, status, gain);
}

void TMainWindow::OnVFaderAction(const QString& uid, int channel, TVFaderAction action, bool on) {
    auto unit = Find<IConsoleUnit>(ConsoleCentre(), uid);
    if (!unit)
        return;
    if (action == vfaOptions)
        SourceSelection(uid, channel); // the source list is offered even while offline
    else if (unit->Connected())
        unit->setVirtualFader(channel, action, on);
}

void TMainWindow::OnVMixChange(const QString& uid, const QString& sub, const QString& in, TStatusEvent status,
                               float gain) {
    if (auto unit = Find<IConsoleUnit>(ConsoleCentre(), uid); unit && unit->Connected())
        unit->SetVMIX(sub, in, status, gain);
}

void TMainWindow::OnGPOManualEvent(const QString& uid, const QString& gpo, bool state) {
    if (auto dev = Find<IConsoleDeviceGPIO>(ConsoleCentre(), uid))
        dev->SetGPO(uid, gpo, state);
}

void TMainWindow::OnSwitchSelectionManualEvent(const QString& uid, const QString& key, int lwid, float gain) {
    lumetra::Guarded("switcher: routing", [&] {
        if (auto dev = Find<IConsoleDeviceSwitcher>(ConsoleCentre(), uid))
            dev->SetSwitch(uid, key, lwid, gain);
    });
}

void TMainWindow::OnManualGainAdjustment(const QString& uid, const QString& key, float gain) {
    lumetra::Guarded("switcher: gain", [&] {
        if (auto dev = Find<IConsoleDeviceSwitcher>(ConsoleCentre(), uid))
            dev->SetGain(uid, key, gain);
    });
}

void TMainWindow::SourceSelection(const QString& consoleUid, int channel) {
    FDialogs->SourceSelection(consoleUid, channel);
}

void TMainWindow::ProfilesSelection(const QString& consoleUid) {
    FDialogs->ProfilesSelection(consoleUid);
}

void TMainWindow::PresetSelection(QWidget* processingZone) {
    FProcessing->PresetSelection(processingZone);
}

void TMainWindow::RefreshStatusTiles() {
    FStatusTiles->Refresh();
}

void TMainWindow::closeEvent(QCloseEvent* e) {
    if (bClose || IsLoading()) {
        e->ignore();
        return;
    }
    Shutdown();
    e->accept();
}

void TMainWindow::Shutdown() {
    if (FShutDown)
        return;
    FShutDown = true;
    bClose = true;
    FLoading->SetText(QStringLiteral("Closing...."));
    FLoading->Start();
    FLoadingPainted.invalidate(); // the closing text must show before the waits below
    Repaint();

    FStopping.store(true);
    { std::lock_guard<std::mutex> g(FFirstLoadMutex); }
    FFirstLoadCv.notify_all();
    if (FFirstLoad.joinable())
        FFirstLoad.join();

    FReloader->StopServices();
    if (FScheduler) {
        FScheduler->CloseWaiter();
        FScheduler.reset(); // joins
    }
    FReloader->StopHardware();
    if (FHardware)
        FHardware->Shutdown();
    FEmulators->Deactivate();
    for (auto& p : FPages)
        p.reset();
    Repaint();
}
