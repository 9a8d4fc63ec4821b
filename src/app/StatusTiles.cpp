/*
 * Shows the health of three hardware families on the home tab. TStatusTiles builds a bar with an
 * overall lamp, a caption and a fold arrow above a fixed-height grid panel. Prepare fills the grid
 * with twelve tiles once, with only the first three in use. Refresh asks each of the three sources
 * for a TCentreHealth, hands it to its tile and sets the overall lamp from the tiles' states.
 * ConnectStatusTiles makes each source look its centre up in the hardware runtime at every call,
 * and a press on the bar or panel folds or unfolds the grid.
 */
#include "StatusTiles.h"

#include "HardwareRuntime.h"
#include "IconNames.h"
#include "PhoneInterfaces.h"
#include "ProcessingInterfaces.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtDebug>
#include <exception>

namespace {
const char* const kCaptions[3] = {"AUDIO PROCESSING", "TELECOM", "CONSOLE"};
const QColor kGrey = QColor::fromRgba(0xFFA9A9A9u);

QFont Tahoma(int px, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// The overall lamp: a 21 x 21 rounded square with a border.
class TLamp : public QWidget {
public:
    // Keeps a pointer to the owner's colour field and reads it at every paint, so the owner sets
    // the colour and then calls update().
    explicit TLamp(QWidget* parent, const QColor* colour) : QWidget(parent), FColour(colour) {
        setFixedSize(21, 21);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 2));
        p.setBrush(*FColour);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }

private:
    const QColor* FColour;
};
} // namespace

// sas_ERROR and any value outside the enum give the error colour.
QColor StatusColour(TServiceActivationStatus s) {
    switch (s) {
    case TServiceActivationStatus::sas_OK:
        return QColor::fromRgba(0xFF76D84Bu);
    case TServiceActivationStatus::sas_WARNING:
        return QColor::fromRgba(0xFFFFA500u);
    case TServiceActivationStatus::sas_ERROR:
        break;
    }
    return QColor::fromRgba(0xFFFF0000u);
}

TServiceStatus::TServiceStatus(const QString& caption, QWidget* parent)
    : QWidget(parent), FCaption(caption), FText(caption) {
    setFixedHeight(30);
    setAttribute(Qt::WA_TransparentForMouseEvents); // hit-testing off: presses fold the panel
    SetInUse(false);
}

void TServiceStatus::SetInUse(bool inUse) {
    FInUse = inUse;
    setEnabled(inUse);
    update();
}

QColor TServiceStatus::LampColour() const {
    return FInUse ? StatusColour(FActive) : kGrey;
}

void TServiceStatus::Refresh(const TCentreHealth& h) {
    // Worked example: FActiveCount starts at 0, so a first refresh with total 3 and active 3 gives
    // WARNING and the text [3/3]. The next identical refresh compares 3 with 3 and gives OK. Not
    // connected always gives ERROR.
    if (!h.connected)
        FActive = TServiceActivationStatus::sas_ERROR;
    else
        FActive = h.total == FActiveCount ? TServiceActivationStatus::sas_OK
                                          : TServiceActivationStatus::sas_WARNING;
    FActiveCount = h.active;
    FText = QStringLiteral("[%1/%2] %3").arg(FActiveCount).arg(h.total).arg(FCaption);
    update();
}

void TServiceStatus::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(QColor(0x1A, 0x1E, 0x24));
    p.drawRoundedRect(all, 4, 4);
    // A 16 px lamp centred in height (top at 7 in a 30 px tile), with the text 8 px to its right.
    const QRectF lamp(6, (height() - 16) / 2.0, 16, 16);
    if (FInUse) {
        p.setPen(Qt::NoPen);
        p.setBrush(LampColour());
        p.drawEllipse(lamp);
    }
    p.setPen(FInUse ? QColor(Qt::white) : kGrey);
    p.setFont(Tahoma(14, true));
    p.drawText(QRectF(lamp.right() + 8, 0, width() - lamp.right() - 12, height()),
               Qt::AlignLeft | Qt::AlignVCenter, FText);
}

TStatusTiles::TStatusTiles(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(30, 0, 30, 10);
    v->setSpacing(6);

    FBar = new QWidget(this);
    auto* bar = new QHBoxLayout(FBar);
    bar->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("status"), FBar);
    caption->setFont(Tahoma(18, true));
    QPalette pal = caption->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    caption->setPalette(pal);
    FLamp = new TLamp(FBar, &FOverall);
    FArrow = new QLabel(FBar);
    FArrow->setPalette(pal);
    bar->addWidget(FLamp);
    bar->addWidget(caption);
    bar->addStretch(1);
    bar->addWidget(FArrow);
    v->addWidget(FBar);

    FPanel = new QWidget(this);
    FGrid = new QGridLayout(FPanel);
    FGrid->setContentsMargins(0, 0, 0, 0);
    FGrid->setHorizontalSpacing(8);
    FGrid->setVerticalSpacing(10); // rows of 40 with tiles of 30
    // The presets above take what is left; the tiles keep their rows.
    FPanel->setFixedHeight(kTileCount / kColumns * 40 - 10);
    v->addWidget(FPanel);

    // Presses anywhere in these reach eventFilter; the tiles pass presses through to the panel.
    for (QWidget* w : {static_cast<QWidget*>(this), FBar, static_cast<QWidget*>(caption), FPanel})
        w->installEventFilter(this);
    UpdateArrow();
}

void TStatusTiles::SetSource(Service s, TCentreHealthSource source) {
    FSources[size_t(s)] = std::move(source);
}

void TStatusTiles::Prepare() {
    if (IsPrepared())
        return;
    const int rows = kTileCount / kColumns;
    for (int i = 0; i < kTileCount; ++i) {
        // Tiles past the third are captioned ... and stay out of use.
        const QString caption = i < 3 ? QString::fromLatin1(kCaptions[i]) : QStringLiteral("...");
        auto* tile = new TServiceStatus(caption, FPanel);
        FTiles[size_t(i)] = tile;
        // The grid fills column by column.
        FGrid->addWidget(tile, i % rows, i / rows);
    }
    for (int c = 0; c < kColumns; ++c)
        FGrid->setColumnStretch(c, 1);
    for (int i = 0; i < 3; ++i)
        FTiles[size_t(i)]->SetInUse(true);
}

void TStatusTiles::Refresh() {
    if (!IsPrepared())
        return;
    bool allOk = true;
    for (int i = 0; i < 3; ++i) {
        TServiceStatus* tile = FTiles[size_t(i)];
        try {
            std::optional<TCentreHealth> h;
            if (FSources[size_t(i)])
                h = FSources[size_t(i)]();
            // No source, or a source with no centre, gives a default health, which is not
            // connected and so shows ERROR.
            tile->Refresh(h.value_or(TCentreHealth{}));
        } catch (const std::exception& e) {
            qWarning().noquote() << "status tiles:" << tile->Caption() << "refresh failed:" << e.what();
        }
        // A tile whose source threw keeps its previous state, and that state still counts here.
        allOk = allOk && tile->Active() == TServiceActivationStatus::sas_OK;
    }
    // The overall lamp shows only the OK or the warning colour, never the error colour; one tile
    // not OK is enough for warning.
    FOverall = StatusColour(allOk ? TServiceActivationStatus::sas_OK : TServiceActivationStatus::sas_WARNING);
    FLamp->update();
}

bool TStatusTiles::IsUnfolded() const {
    return !FPanel->isHidden();
}

void TStatusTiles::Toggle() {
    // Hides the panel when unfolded and shows it when folded.
    FPanel->setHidden(IsUnfolded());
    UpdateArrow();
}

QString TStatusTiles::ArrowGlyphName() const {
    return IsUnfolded() ? QStringLiteral("icon-arrow_drop_down") : QStringLiteral("icon-arrow_drop_up");
}

void TStatusTiles::UpdateArrow() {
    const QString glyph = TIcoMoonHelper::fromName(ArrowGlyphName());
    FArrow->setText(glyph);
    // IconFont takes the glyph's first character, so an unknown name leaves the text empty and the
    // font unchanged.
    if (!glyph.isEmpty())
        FArrow->setFont(IconFont(glyph.at(0), 32));
}

bool TStatusTiles::eventFilter(QObject* watched, QEvent* event) {
    // A press of any button toggles the panel and is consumed; other events go on as usual.
    if (event->type() == QEvent::MouseButtonPress) {
        Toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

namespace {
// A centre with nothing registered shows red like one whose devices are all
// down: there is nothing on the air from that family.
template <typename C> std::optional<TCentreHealth> HealthOf(const std::shared_ptr<C>& c) {
    if (!c)
        return std::nullopt;
    const int total = c->GetTotalDevices();
    // A centre with no devices counts as not connected, whatever Connected() says.
    return TCentreHealth{total > 0 && c->Connected(), total, c->GetActiveDevices()};
}
} // namespace

std::optional<TCentreHealth> CentreHealth(THardwareRuntime& hw, TDeviceCentre centre) {
    switch (centre) {
    case TDeviceCentre::Processing:
        // A centre that is not of the expected interface casts to null and yields nothing.
        return HealthOf(std::dynamic_pointer_cast<IAudioProcessingCenter>(hw.ProcessingCentre()));
    case TDeviceCentre::Telephony:
        return HealthOf(std::dynamic_pointer_cast<ITalvoPhoneLineCenter>(hw.TelephonyCentre()));
    case TDeviceCentre::Consoles:
        break;
    }
    return HealthOf(hw.ConsoleCenter());
}

void ConnectStatusTiles(TStatusTiles& tiles, THardwareRuntime& hardware) {
    THardwareRuntime* hw = &hardware;
    // Each source holds a raw pointer to the runtime, so the runtime must outlive the tiles.
    for (auto [tile, centre] : {std::pair{TStatusTiles::Processing, TDeviceCentre::Processing},
                                {TStatusTiles::Telecom, TDeviceCentre::Telephony},
                                {TStatusTiles::Console, TDeviceCentre::Consoles}})
        tiles.SetSource(tile, [hw, centre] { return CentreHealth(*hw, centre); });
}
