/*
 * Builds and runs the program's single window: a vertical stack of header, tab strip and page
 * stack, with the home tab at stack index 0 and one page at each later index. Reloading and preset
 * switching go through the reloader, which calls back into the window through IReloadWindow. The
 * runtime supplies health, page hosting and the closing state. The loading panel also acts as a
 * busy flag: while it is visible, reloads and window closes are refused, and shutdown shows it and
 * never hides it.
 */
#include "MainWindow.h"

#include "ConfigFiles.h"
#include "Dialogs.h"
#include "HomeTab.h"
#include "IconNames.h"
#include "PageDefinition.h"
#include "PresetManager.h"
#include "Reloader.h"
#include "StatusTiles.h"
#include "TouchDispatch.h"
#include "WindowChrome.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QTouchEvent>
#include <QVBoxLayout>

namespace {
const QColor kBackground(0x0E, 0x10, 0x13);

// Gives a widget its own opaque dark fill and white text, so pages and the off-screen canvas paint
// the same backdrop that the preset tiles look up beneath themselves.
void Fill(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(pal);
}
} // namespace

TMainWindow::TMainWindow(IAppRuntime& runtime, QWidget* parent) : QWidget(parent), FRuntime(runtime) {
    setWindowTitle(QStringLiteral("Lumetra"));
    // Set once, before the first show: changing flags later re-creates the
    // native window, and the first frame would show a title bar.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_AcceptTouchEvents);
    Fill(this);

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
    // Creates kPageCount + 1 containers. Index 0 is the home tab and indexes 1 to kPageCount hold
    // the pages, so page k lives in FTabItems[k + 1].
    for (int t = 0; t <= kPageCount; ++t) {
        FTabItems[t] = new QWidget(FStack);
        Fill(FTabItems[t]);
        FTabItems[t]->setObjectName(t == 0 ? QStringLiteral("Home") : QStringLiteral("Tab%1").arg(t));
        FStack->addWidget(FTabItems[t]);
    }
    // The strip drives the stack, so a touched tab shows its page.
    connect(FTabs, &TTabStrip::currentChanged, FStack, &QStackedWidget::setCurrentIndex);
    FTabs->SetGlyph(0, TIcoMoonHelper::fromConst(TIcoMoonNames::icon__home));
    FTabs->SetLib(0, QStringLiteral("home"));

    const THomeTab home = BuildHomeTab(FTabItems[0]);
    FTitle = home.title;
    FVersion = home.version;
    FTiles = home.tiles;
    // Each tile reads its health through the runtime at each call. The lambdas capture only the
    // centre kind, not a result.
    for (auto [tile, centre] : {std::pair{TStatusTiles::Processing, TDeviceCentre::Processing},
                                {TStatusTiles::Telecom, TDeviceCentre::Telephony},
                                {TStatusTiles::Console, TDeviceCentre::Consoles}})
        FTiles->SetSource(tile, [this, centre] { return FRuntime.Health(centre); });
    FPresetManager = std::make_unique<TPresetManager>(home.presets);
    // Touching a preset slot reloads without the default-preset step.
    FPresetManager->SetOnSwitchPreset([this] { Reload(false); });
    for (int k = 0; k < kPageCount; ++k)
        FPages[k] = std::make_unique<TPageDefinition>(FTabItems[k + 1], &FRuntime.PageHost());

    // The touch dispatcher asks at each event whether touch is emulated and whether the window is
    // loading or closing.
    FTouch = new TTouchDispatch(
        {this, [this] { return FEmulateTouch; }, [this] { return IsLoading() || FRuntime.IsClosing(); }});
    FDialogs = std::make_unique<TDialogs>(*this, FRuntime.PageHost().Console(),
                                          [this] { return FRuntime.ProcessingCentre(); });
    FReloader = std::make_unique<TReloader>(*this, FRuntime);
    FProblemPanel = new TProblemPanel(this);
    FLoading = new TLoadingPanel(this);

    // An override size stands for a screen at the origin, so 1920x1080 gives QRect(0, 0, 1920,
    // 1080). PlaceWindow ignores an invalid initial rect.
    const TAppOptions& o = FRuntime.Options();
    const QRect screen =
        o.fullScreenSizeOverride.isValid() ? QRect(QPoint(0, 0), o.fullScreenSizeOverride) : ScreenRect();
    PlaceWindow(lumetra::config::InitialWindowRect(o.workDir, screen));
    // Attached last, once every part the runtime may call into exists.
    FRuntime.Attach(this);
}

TMainWindow::~TMainWindow() {
    Shutdown();
    FRuntime.Attach(nullptr);
}

QStringList TMainWindow::Problems() const {
    return FReloader->Problems();
}

bool TMainWindow::IsLoading() const {
    // isVisibleTo(this) checks the panel's own visibility relative to the window, so loading
    // counts even before the window is first shown.
    return FLoading != nullptr && FLoading->isVisibleTo(this);
}

int TMainWindow::CurrentTab() const {
    return FTabs->CurrentIndex();
}

void TMainWindow::SetCurrentTab(int tab) {
    FTabs->SetCurrentIndex(tab);
    // The stack follows the strip's resulting index, not `tab`, so both agree even when the strip
    // does not take `tab` as given.
    FStack->setCurrentIndex(FTabs->CurrentIndex());
}

void TMainWindow::Reload(bool shutdownAll) {
    FReloader->Reload(shutdownAll);
    // The tiles appear with the first reload that finds an application
    // file; a studio not set up yet shows none.
    if (!FRuntime.IsClosing() && FReloader->FoundApplicationFile())
        FTiles->Prepare();
}

void TMainWindow::RefreshStatusTiles() {
    FTiles->Refresh();
}

void TMainWindow::SetDefaultPreset() {
    FReloader->SetDefaultPreset();
}

void TMainWindow::SourceListArrived(const IConsoleUnitPtr& device) {
    FDialogs->SourceListArrived(device);
}

IDialogCommands& TMainWindow::DialogCommands() {
    return *FDialogs;
}

QSize TMainWindow::PageArea() const {
    // This is the height left under the 80-pixel header and the strip, never negative. A 1920-high
    // window with a 100-pixel strip leaves 1740.
    return QSize(width(), qMax(0, height() - FHeader->height() - FTabs->height()));
}

QImage TMainWindow::RenderLayout(const QByteArray& layoutJson, QString* error) {
    // Built like a tab's page, but on a canvas that is never shown: the
    // running pages and the drivers' view of them stay as they are.
    QWidget canvas;
    canvas.setAttribute(Qt::WA_DontShowOnScreen);
    Fill(&canvas);
    canvas.resize(PageArea());
    TPageDefinition page(&canvas, &FRuntime.PageHost());
    if (!page.LoadFromData(layoutJson)) {
        // Parsed again only so that `error` can describe the failure. The caller gets a null
        // image.
        lumetra::config::ParseObject(layoutJson, QStringLiteral("layout"), error);
        return {};
    }
    return canvas.grab().toImage();
}

void TMainWindow::ShowLoading(const QString& text) {
    FLoading->SetText(text);
    FLoading->Start();
    FLoadingPainted.invalidate(); // the new text shows at once
    RepaintLoading();
}

void TMainWindow::HideLoading() {
    FLoading->Stop();
}

void TMainWindow::RepaintLoading() {
    // Paint now, without running the event loop: queued work (another reload,
    // a driver's event) must not run in the middle of a reload. A reload asks
    // at every step, and the translucent panel repaints everything beneath it:
    // more than once a frame is never seen and only slows the reload down.
    constexpr qint64 kFrameMs = 16;
    // Painting is skipped when the panel is hidden or was painted less than 16 ms ago. Calls at 0,
    // 5 and 20 ms paint at 0 and at 20.
    if (!FLoading->isVisible() || (FLoadingPainted.isValid() && FLoadingPainted.elapsed() < kFrameMs))
        return;
    FLoading->repaint();
    FLoadingPainted.start();
}

void TMainWindow::PlaceWindow(const QRect& r) {
    if (r.isValid())
        setGeometry(r);
}

QRect TMainWindow::ScreenRect() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 1080x1920 portrait rect is assumed.
    return s ? s->geometry() : QRect(0, 0, 1080, 1920);
}

void TMainWindow::ShowProblems(const QStringList& problems) {
    FProblemPanel->Show(problems);
}

void TMainWindow::ReloadFinished() {
    ++FReloadCount;
    emit reloadFinished();
}

void TMainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The loading panel always covers the whole window. The problem panel is re-placed only while
    // it is shown.
    FLoading->setGeometry(rect());
    if (FProblemPanel->isVisible())
        FProblemPanel->Place();
}

void TMainWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Only the first show starts the runtime and sets the title.
    if (bInit)
        return;
    bInit = true;
    FRuntime.StartAfterFirstShow();
    FTitle->setText(QStringLiteral("Lumetra"));
}

bool TMainWindow::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Every touch event goes to the dispatcher, and its answer decides whether the event
        // counts as handled. None of them reach QWidget::event.
        return FTouch->HandleTouchEvent(static_cast<QTouchEvent*>(e));
    default:
        return QWidget::event(e);
    }
}

void TMainWindow::closeEvent(QCloseEvent* e) {
    // Closing is refused while a reload or an earlier close is running, so Shutdown never cuts a
    // reload short.
    if (FRuntime.IsClosing() || IsLoading()) {
        e->ignore();
        return;
    }
    Shutdown();
    e->accept();
}

void TMainWindow::Shutdown() {
    // Runs once, whether it is reached from closeEvent or from the destructor.
    if (FShutDown)
        return;
    FShutDown = true;
    // The panel stays up, so IsLoading stays true and any later reload or close is refused.
    ShowLoading(QStringLiteral("Closing...."));
    FRuntime.Close();
    // Pages are destroyed only after the runtime has closed.
    for (auto& p : FPages)
        p.reset();
    RepaintLoading();
}
