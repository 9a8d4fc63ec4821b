/*
 * Runs one non-blocking selection window for three jobs: picking a console profile, a fader
 * source, or a preset. Each Show call goes through Begin, which resets the mode, caption, list and
 * confirm handler and bumps an opening counter. It then fills the list, either at once or later
 * from OnSourceEvent or a preset callback, and ends in Present. CONFIRM dispatches on the mode to
 * the console or to the stored preset handler. Forget then drops the references and bumps the
 * counter again, so late answers carry a stale number; CANCEL only hides.
 */
#include "DialogSelect.h"

#include "Guarded.h"
#include "LivewireSmartManager.h"
#include "ProcessingZone.h"

#include <QPointer>
#include <QtDebug>

#include <QPainter>
#include <algorithm>

// Both names are lower-cased, then compared unit by unit, with the low byte deciding before the
// high byte. For example "ā" (U+0101) against "b" (U+0062) compares low bytes 0x01 and 0x62, so
// "ā" sorts first although its code point is larger. When one name runs out, the shorter one is
// less; equal lengths give 0.
int TPresetComparer::Compare(const QString& a, const QString& b) {
    const QString la = a.toLower();
    const QString lb = b.toLower();
    const qsizetype n = qMin(la.size(), lb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = la.at(i).unicode();
        const char16_t cb = lb.at(i).unicode();
        if (ca == cb)
            continue;
        const int lowA = ca & 0xFF, lowB = cb & 0xFF;
        if (lowA != lowB)
            return lowA < lowB ? -1 : 1;
        return (ca >> 8) < (cb >> 8) ? -1 : 1;
    }
    return la.size() == lb.size() ? 0 : (la.size() < lb.size() ? -1 : 1);
}

namespace {
constexpr int kMargin = 32;
constexpr int kTitleHeight = 90;
constexpr int kButtonHeight = 90;
constexpr int kMaxPanelWidth = 900;
constexpr int kMaxPanelHeight = 1400;
} // namespace

// The window covers the whole area it is given (nothing behind it can be
// touched); its panel sits in the middle with the page dimmed around it.
QRect TDialogSelect::Panel() const {
    // Example: a 1080x1920 window gives w = min(1016, 900) = 900 and h = min(1856, 1400) = 1400,
    // placed at (90, 260). A window smaller than twice the margin gives a negative size, which is
    // clamped to 0 in the result.
    const int w = qMin(width() - 2 * kMargin, kMaxPanelWidth);
    const int h = qMin(height() - 2 * kMargin, kMaxPanelHeight);
    return QRect((width() - w) / 2, (height() - h) / 2, qMax(0, w), qMax(0, h));
}

TDialogSelect::TDialogSelect(QWidget* mainWindow)
    : QWidget(mainWindow), FList(new TSelectList(this)),
      FCancel(new TDialogButton(QStringLiteral("CANCEL"), this)),
      FConfirm(new TDialogButton(QStringLiteral("CONFIRM"), this)) {
    // Stays hidden until a Show call presents it.
    hide();
    FTitle = QStringLiteral("Action en cours");
    FList->RowHeight = 80;
    // Keeps CONFIRM usable only while a row is selected.
    FList->OnSelectionChanged = [this] { UpdateConfirm(); };
    FConfirm->Fill = QColor(0xFF2F6FA8);
    FConfirm->setEnabled(false);
    QObject::connect(FCancel, &QAbstractButton::clicked, this, [this] { Cancel(); });
    QObject::connect(FConfirm, &QAbstractButton::clicked, this, [this] { Confirm(); });
}

// Bumping FOpening here makes any preset answer still on its way for an earlier opening fail its
// opening check. Clearing the list and the handler keeps an earlier mode's content from being
// confirmed under the new caption.
void TDialogSelect::Begin(TDialogMode mode, const QString& caption, const QRect& position) {
    FMode = mode;
    FTitle = caption;
    FPresetConfirm = nullptr;
    ++FOpening;
    FList->SetItems({});
    FList->EmptyText = mode == dmAXIASOURCE ? QStringLiteral("Waiting for the console...") : QString();
    // Position is in screen coordinates; the window lives inside the main window.
    if (QWidget* host = parentWidget())
        setGeometry(QRect(host->mapFromGlobal(position.topLeft()), position.size()));
}

void TDialogSelect::Present() {
    UpdateConfirm();
    raise();
    show();
    update();
}

void TDialogSelect::ShowModalFusion(const QString& Caption, const IConsoleUnitPtr& console,
                                    const QRect& Position) {
    Begin(dmAXIAPROFILE, Caption, Position);
    FManager = console;
    if (console) {
        QStringList names;
        for (const TProfile& p : console->GetProfiles())
            names << p.name;
        // Case-insensitive order with a case-sensitive tie-break, so names differing only in case
        // always land in the same order, e.g. "ABC" before "abc".
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        FList->SetItems(names);
        // indexOf gives -1 when the active profile is not in the list, which leaves no row
        // selected and CONFIRM disabled.
        FList->SetSelected(int(names.indexOf(console->GetActiveProfile().name)));
        FList->EnsureSelectedVisible();
    }
    Present();
}

void TDialogSelect::ShowModalAxiaSource(const QString& Caption, int SourceId, const IConsoleUnitPtr& console,
                                        const QRect& Position) {
    Begin(dmAXIASOURCE, Caption, Position);
    FManager = console;
    FSourceId = SourceId;
    if (console)
        console->RequestConsoleInfo(SourceId);
    Present();
}

void TDialogSelect::ShowModalPresets(const QString& Caption, const QStringList& presets,
                                     const QString& current, std::function<void(const QString&)> confirm,
                                     const QRect& Position) {
    Begin(dmPROCESSING, Caption, Position);
    // Drops the console of an earlier opening; confirming in this mode goes through the given
    // handler alone.
    FManager.reset();
    FPresetConfirm = std::move(confirm);
    QStringList names = presets;
    std::sort(names.begin(), names.end(), TPresetComparer());
    FList->SetItems(names);
    FList->SetSelected(int(names.indexOf(current)));
    FList->EnsureSelectedVisible();
    Present();
}

bool TDialogSelect::ShowModalProcessing(const QString& Caption, QWidget* Processor,
                                        const IAudioProcessingCenterPtr& centre, const QRect& Position) {
    auto* zone = dynamic_cast<TProcessingZone*>(Processor);
    if (!zone || !centre)
        return false;
    const IAudioProcessingUnitPtr unit = centre->GetUnit(zone->deviceUID);
    if (!unit || !unit->Connected())
        return false;
    Begin(dmPROCESSING, Caption, Position);
    FManager.reset();
    FProcessing = centre;
    FDeviceUID = zone->deviceUID;
    FProcessorUID = zone->ProcessorUID;
    // Begin already bumped the counter; this second bump gives the value the callback captures,
    // and any later Begin or Forget changes it again.
    const quint64 opening = ++FOpening;
    const QString current = zone->Line2();
    FPresetConfirm = [this](const QString& name) { ConfirmPreset(name); };
    FList->EmptyText = QStringLiteral("Waiting for %1...").arg(unit->GetName());
    Present();
    // QPointer lets the callback notice a destroyed window; together with the opening number and
    // the mode, an answer is applied only to the opening that asked for it.
    const QPointer<TDialogSelect> self(this);
    const QString unitName = unit->GetName();
    unit->RefreshPresets(
        FProcessorUID, [self, opening, current, unitName](bool ok, const TAudioPresetMap& presets) {
            if (!self || self->FOpening != opening || self->FMode != dmPROCESSING)
                return;
            QStringList names;
            for (const TAudioPreset& p : lumetra::processing::SortedPresets(presets))
                names << p.name;
            // A device that did not answer leaves what was known before, if anything.
            if (names.isEmpty())
                self->FList->EmptyText = ok ? QStringLiteral("%1 has no presets").arg(unitName)
                                            : QStringLiteral("%1 did not answer").arg(unitName);
            // An empty answer clears the list, so the EmptyText set just above is shown: "has no
            // presets" after a successful answer, "did not answer" otherwise.
            self->FList->SetItems(names);
            self->FList->SetSelected(int(names.indexOf(current)));
            self->FList->EnsureSelectedVisible();
            self->UpdateConfirm();
            self->update();
        });
    return true;
}

void TDialogSelect::ConfirmPreset(const QString& name) {
    if (!FProcessing)
        return;
    // The unit is looked up again at confirm time because it may have gone since the list was
    // filled; a missing unit or a name with no matching preset does nothing.
    const IAudioProcessingUnitPtr unit = FProcessing->GetUnit(FDeviceUID);
    TAudioPreset preset;
    if (!unit || !unit->FindPresetByName(FProcessorUID, name, preset))
        return;
    // Copies of the uid and name go into the callback, which may run after Forget has cleared the
    // window's state.
    const QString uid = FDeviceUID;
    // The zone follows the centre's event once the device has confirmed;
    // a refusal is only worth a line in the log, the zone keeps its preset.
    unit->setActivePreset(FProcessorUID, preset.uid, [uid, name](bool ok, const QString& message) {
        if (!ok)
            qWarning().noquote() << "processing:" << uid << "did not take preset" << name << "-" << message;
    });
}

void TDialogSelect::OnSourceEvent(const IConsoleUnitPtr& manager) {
    // Another console's sources must not fill this channel's list: CONFIRM
    // would then pick an index of the wrong list.
    if (FMode != dmAXIASOURCE || !isVisible() || !manager || manager != FManager)
        return;
    const TLivewireSmartManagerPtr tables = manager->GetSmartManager();
    if (!tables)
        return;
    // The rows follow channel.Sources order, so the row index Confirm sends to SetConsoleSource is
    // an index into this same list.
    const TConsoleChannel channel = tables->GetConsoleChannel(FSourceId);
    QStringList names;
    for (const TFaderSource& s : channel.Sources)
        names << s.src_name;
    // The console repeats its lists: an unchanged one must leave the window
    // alone, or a finger already on CONFIRM would lose its press.
    if (FList->Items() != names) {
        FList->SetItems(names);
        FList->SetSelected(int(names.indexOf(channel.name)));
        FList->EnsureSelectedVisible();
    } else if (FList->Selected() < 0) {
        FList->SetSelected(int(names.indexOf(channel.name)));
    }
    UpdateConfirm();
}

void TDialogSelect::UpdateConfirm() {
    FConfirm->setEnabled(FList->Selected() >= 0);
}

void TDialogSelect::Forget() {
    FManager.reset();
    FPresetConfirm = nullptr;
    FProcessing.reset();
    ++FOpening;
}

// With no row selected nothing is sent and the state is kept; only a confirmed choice goes through
// Forget.
void TDialogSelect::Confirm() {
    const int index = FList->Selected();
    if (index >= 0) {
        try {
            switch (FMode) {
            case dmAXIAPROFILE:
                if (FManager)
                    FManager->SetProfileName(FList->SelectedText());
                break;
            case dmAXIASOURCE:
                if (FManager)
                    FManager->SetConsoleSource(FSourceId, index);
                break;
            case dmPROCESSING:
                if (FPresetConfirm)
                    FPresetConfirm(FList->SelectedText());
                break;
            case dmNONE:
                break;
            }
        } catch (...) {
            // A console or processor that refuses leaves the window to close.
            lumetra::ReportFailure(QStringLiteral("selection dialog: confirm"));
        }
        // Runs even after a caught failure, so a refused choice still releases the console,
        // processor and handler.
        Forget();
    }
    hide();
}

void TDialogSelect::Cancel() {
    hide();
}

void TDialogSelect::resizeEvent(QResizeEvent*) {
    // Example with the 900x1400 panel at (90, 260): the inset panel spans x 106..973 with its
    // bottom at 1643. Buttons start at 1553; the list starts at 350 with height 1553 - 20 - 350 =
    // 1183. Each button is (868 - 20) / 2 = 424 wide, CANCEL at x 106 and CONFIRM at x 550,
    // leaving a 20-pixel gap.
    const QRect panel = Panel().adjusted(kMargin / 2, 0, -kMargin / 2, -kMargin / 2);
    const int buttonsTop = panel.bottom() - kButtonHeight;
    const int listTop = panel.top() + kTitleHeight;
    FList->setGeometry(panel.left(), listTop, panel.width(), qMax(0, buttonsTop - 20 - listTop));
    const int bw = (panel.width() - 20) / 2;
    FCancel->setGeometry(panel.left(), buttonsTop, bw, kButtonHeight);
    FConfirm->setGeometry(panel.right() + 1 - bw, buttonsTop, bw, kButtonHeight);
}

void TDialogSelect::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole window is dimmed first, so the page behind shows through around the panel.
    p.fillRect(rect(), QColor::fromRgba(0xB00A0C10u));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 50), 1));
    p.setBrush(QColor(0xFF262A30));
    // The half-pixel inset puts the 1-pixel border on whole pixels inside the panel.
    p.drawRoundedRect(QRectF(Panel()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    const QRect title = QRect(Panel().left() + 24, Panel().top(), Panel().width() - 48, kTitleHeight);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, FTitle);
}
