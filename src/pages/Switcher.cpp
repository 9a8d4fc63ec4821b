#include "Switcher.h"

#include "IconNames.h"
#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "PageHost.h"
#include "VuMeter.h"

#include <QJsonArray>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace lumetra;

namespace {
QFont Tahoma(int pixelSize, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}
} // namespace

// ---------------------------------------------------------------- geometry

TSwitcherGeometry::TSwitcherGeometry(qreal width, qreal height) {
    header = QRectF(0, 0, width, qMin(HeaderHeight, height));
    bottom = QRectF(0, qMax(header.bottom(), height - BottomHeight), width, qMin(BottomHeight, height));
    list = QRectF(0, header.bottom(), width, qMax<qreal>(0, bottom.top() - header.bottom()));
    meters = QRectF(6, bottom.bottom() - MeterHeight - 3, qMax<qreal>(0, width - 12), MeterHeight);
    gainZone = QRectF(6, bottom.top() + 4, qMax<qreal>(0, width - 12),
                      qMax<qreal>(0, meters.top() - bottom.top() - 7));
}

QRectF TSwitcherGeometry::Row(int index) const {
    return QRectF(list.left(), list.top() + index * RowHeight, list.width(), RowHeight);
}

int TSwitcherGeometry::RowAt(QPointF p, int rows) const {
    if (!list.contains(p))
        return -1;
    const int i = int((p.y() - list.top()) / RowHeight);
    return i >= 0 && i < rows ? i : -1;
}

qreal TSwitcherGeometry::GainBarWidth(qreal stripWidth, float gain) {
    const qreal g = std::clamp(double(gain), double(TGainSlide::MinDb), double(TGainSlide::MaxDb));
    return stripWidth / 120.0 * (g + 100.0);
}

bool TGainSlide::Move(float gain, qreal referenceX, qreal x, float& newGain) {
    const float step = float(std::nearbyint((referenceX - x) / StepPx)) * StepDb;
    if (std::abs(step) > MaxStepDb)
        return false; // the finger jumped: not a slide
    newGain = qBound(MinDb, gain - step, MaxDb);
    return newGain != gain;
}

// ---------------------------------------------------------------- widget

TSwitcher::TSwitcher(QWidget* parent, TMeterLevels::Clock clock)
    : QWidget(parent), FSelectionTimer(this), FLevels(std::move(clock)) {
    FSelectionTimer.OnFire = [this] { Selected(); };
}

void TSwitcher::SetCaption(const QString& c) {
    FCaption = c;
    update();
}
void TSwitcher::SetIcon(const QString& glyph) {
    FIcon = glyph;
    update();
}
void TSwitcher::SetBackgroundColor(const QColor& c) {
    FBackgroundColor = c;
    update();
}
void TSwitcher::SetFontColor(const QColor& c) {
    FFontColor = c;
    update();
}

void TSwitcher::AddItem(int lwid, const QString& name, float gain) {
    FLines.append(TSwitcherLine{lwid, name, gain});
    update();
}

QPointF TSwitcher::Local(float X, float Y) const {
    return mapFrom(window(), QPointF(X, Y));
}

void TSwitcher::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, float X, float Y) {
    const TSwitcherGeometry g(width(), height());
    const QPointF p = Local(X, Y);
    if (AllowGain && g.gainZone.contains(p)) {
        FSliding = true;
        FReferenceX = p.x() - g.gainZone.left();
        update();
        return;
    }
    if (FSliding)
        return;
    const int row = g.RowAt(p, int(FLines.size()));
    if (row < 0)
        return;
    FPressed = row;
    FSelectionTimer.Start(SelectionMs);
    update();
}

void TSwitcher::Selected() {
    const int row = std::exchange(FPressed, -1);
    update();
    if (row < 0 || row >= FLines.size())
        return;
    const TSwitcherLine line = FLines[row];
    if (OnSwitchSelection)
        OnSwitchSelection(ConsoleID, UnitId, line.lwid, line.gain);
}

void TSwitcher::MouseMove(Qt::KeyboardModifiers, float X, float Y) {
    if (!FSliding)
        return;
    const TSwitcherGeometry g(width(), height());
    const qreal x = Local(X, Y).x() - g.gainZone.left();
    float gain = FGain;
    if (!TGainSlide::Move(FGain, FReferenceX, x, gain))
        return;
    FReferenceX = x;
    FGain = gain;
    update();
    if (OnGainAdjustment)
        OnGainAdjustment(ConsoleID, UnitId, FGain);
}

void TSwitcher::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, float, float) {
    FSelectionTimer.Stop();
    FPressed = -1;
    FSliding = false;
    update();
}

void TSwitcher::SetSwitcher(const QString& Destination, int Lwid, float Gain) {
    if (Destination.compare(UnitId, Qt::CaseInsensitive) != 0)
        return;
    if (!FSliding)
        FGain = Gain;
    FSelected = -1;
    for (int i = 0; i < FLines.size(); ++i)
        if (FLines[i].lwid == Lwid) {
            FSelected = i;
            break;
        }
    update();
}

void TSwitcher::SetMeter(const TLivewireSmartManagerPtr& Meters, bool visible) {
    FLevels.Feed(Meters.get(), UnitId);
    if (visible)
        TMeterRepaintDriver::Instance().Request(this);
}

// ---------------------------------------------------------------- painting

void TSwitcher::paintEvent(QPaintEvent*) {
    const TSwitcherGeometry g(width(), height());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 204));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    PaintHeader(p, g);
    PaintList(p, g);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(g.bottom);
    PaintGain(p, g);
    PaintMeters(p, g);
}

void TSwitcher::PaintHeader(QPainter& p, const TSwitcherGeometry& g) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.save();
    p.setClipPath(clip);
    p.fillRect(g.header, FBackgroundColor);
    QLinearGradient sheen(g.header.topLeft(), g.header.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 45));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 10));
    sheen.setColorAt(1, QColor(0, 0, 0, 40));
    p.fillRect(g.header, sheen);
    p.restore();
    p.setPen(FFontColor);
    const QRectF iconBox(g.header.left() + 6, g.header.top(), 40, g.header.height());
    if (!FIcon.isEmpty()) {
        p.setFont(IconFont(FIcon.at(0), 28));
        p.drawText(iconBox, Qt::AlignCenter, FIcon);
    }
    p.setFont(Tahoma(18, true));
    const QRectF textBox = g.header.adjusted(FIcon.isEmpty() ? 12 : 50, 0, -8, 0);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(FCaption, Qt::ElideRight, int(textBox.width())));
}

void TSwitcher::PaintList(QPainter& p, const TSwitcherGeometry& g) {
    p.save();
    p.setClipRect(g.list);
    p.setFont(Tahoma(17, true));
    for (int i = 0; i < FLines.size(); ++i) {
        const QRectF row = g.Row(i);
        if (row.top() >= g.list.bottom())
            break;
        if (i == FSelected) {
            QColor on = FBackgroundColor;
            on.setAlpha(200);
            p.fillRect(row.adjusted(0, 1, 0, -1), on);
        } else if (i % 2 == 1) {
            p.fillRect(row, QColor(255, 255, 255, 10));
        }
        if (i == FPressed) {
            // A held entry fills with a brighter edge while the second runs.
            p.setPen(QPen(QColor(255, 255, 255, 200), 2));
            p.setBrush(QColor(255, 255, 255, 30));
            p.drawRect(row.adjusted(2, 2, -2, -2));
        }
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        p.drawLine(row.bottomLeft(), row.bottomRight());
        // The routed source carries a lit tally at the left.
        const QRectF tally(row.left() + 10, row.center().y() - 5, 10, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(i == FSelected ? QColor(0x5F, 0xE0, 0x7A) : QColor(255, 255, 255, 35));
        p.drawEllipse(tally);
        p.setPen(i == FSelected ? Qt::white : QColor(220, 226, 232));
        const QRectF text = row.adjusted(30, 0, -8, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FLines[i].name, Qt::ElideRight, int(text.width())));
    }
    p.restore();
}

void TSwitcher::PaintGain(QPainter& p, const TSwitcherGeometry& g) {
    const QRectF strip = g.gainZone;
    if (strip.width() <= 4 || strip.height() <= 4)
        return;
    p.setPen(QPen(QColor(0xFF4B4B4B), 1));
    p.setBrush(QColor(0xFF202020));
    p.drawRoundedRect(strip, 6, 6);
    const QRectF inner = strip.adjusted(2, 2, -2, -2);
    const qreal w = TSwitcherGeometry::GainBarWidth(inner.width(), FGain);
    if (w > 0) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(inner.left(), inner.top(), w + 5, inner.height()), 5, 5);
        QPainterPath cut;
        cut.addRect(QRectF(inner.left(), inner.top(), w, inner.height()));
        p.setPen(Qt::NoPen);
        p.setBrush(FSliding ? FBackgroundColor : QColor(0xFF3A5260));
        p.drawPath(bar.intersected(cut));
    }
    p.fillRect(QRectF(inner.left() + w - 1, inner.top(), 2, inner.height()), QColor(0xFF5F97B8));
    p.setPen(Qt::white);
    p.setFont(Tahoma(10, false));
    p.drawText(inner.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("-100"));
    p.drawText(inner.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("+20"));
    p.setFont(Tahoma(14, true));
    p.drawText(AllowGain ? inner.adjusted(0, -2, 0, -inner.height() * 0.3) : inner, Qt::AlignCenter,
               QString::asprintf("%2.1f dB", double(FGain)));
    if (AllowGain) {
        p.setFont(Tahoma(8, false));
        p.setPen(QColor(255, 255, 255, 170));
        p.drawText(inner, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("slide to adjust gain"));
    }
}

void TSwitcher::PaintMeters(QPainter& p, const TSwitcherGeometry& g) {
    const QRectF box = g.meters;
    if (box.width() <= 2)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    auto bar = [&](qreal top, float level) {
        const QRectF r(box.left(), box.top() + top, box.width(), 5);
        p.fillRect(r, Qt::black);
        const qreal l = std::max(-60.0f, std::min(0.0f, level));
        const qreal len = (box.width() - 2) / 60.0 * (60.0 - std::abs(l));
        p.fillRect(QRectF(r.left() + 1, r.top() + 1, len, r.height() - 2), Qt::white);
    };
    bar(0, FLevels.Left().vu);
    bar(7, FLevels.Right().vu);
    const qreal mark = box.left() + box.width() * 40.0 / 60.0;
    p.fillRect(QRectF(mark, box.top(), 1, box.height()), QColor(0xFFD3D3D3));
    p.restore();
}

// ---------------------------------------------------------------- builder

void RegisterSwitcherWidgets() {
    TWidgetRegistry::Register(
        QStringLiteral("switcher"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            const QJsonValue options = json::Get(item, QStringLiteral("options"));
            if (!options.isArray())
                throw std::runtime_error("switcher without options");
            auto w = std::make_unique<TSwitcher>(ctx.parent);
            w->setGeometry(layout::Geometry(item).toRect());
            for (const QJsonValue& v : options.toArray()) {
                const QJsonObject o = v.toObject();
                w->AddItem(json::Int(o, QStringLiteral("lwid"), 0), json::String(o, QStringLiteral("name")),
                           float(json::Number(o, QStringLiteral("gain"), 0.0)));
            }
            w->ConsoleID = json::String(item, QStringLiteral("hardware.hardware.uid"));
            w->UnitId = json::String(item, QStringLiteral("hardware.item.uid"));
            w->SetIcon(layout::Glyph(item, QStringLiteral("icon")));
            w->SetCaption(json::String(item, QStringLiteral("text")));
            w->SetBackgroundColor(QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundcolor"))));
            w->SetFontColor(QColor::fromRgba(layout::Colour(item, QStringLiteral("textcolor"))));
            w->AllowGain = json::Bool(item, QStringLiteral("allowGain"));
            if (IPageHost* host = ctx.host) {
                w->OnSwitchSelection = [host](const QString& uid, const QString& key, int lwid, float gain) {
                    host->Logic().OnSwitchSelectionManualEvent(uid, key, lwid, gain);
                };
                w->OnGainAdjustment = [host](const QString& uid, const QString& key, float gain) {
                    host->Logic().OnManualGainAdjustment(uid, key, gain);
                };
            }
            return w;
        });
}
