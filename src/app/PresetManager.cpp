/*
 * Draws the home tab's preset slots, fills them from the application file and lays them out in
 * rows. Each slot is a checkable button that paints a cached tile image. The manager owns the
 * slots, keeps exactly one checked and calls its switch callback on each valid selection. The flow
 * panel positions its visible children whenever one is added or removed or the panel is resized.
 */
#include "PresetManager.h"

#include "ConfigFiles.h"
#include "IconNames.h"
#include "JsonPath.h"

#include <QChildEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>

TPreset::TPreset(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setObjectName(QStringLiteral("od-panelpresetbg"));
}

void TPreset::SetLib(const QString& s) {
    FLib = s;
    update();
}

void TPreset::SetIcon(const QString& name) {
    FIcon = name;
    FGlyph = TIcoMoonHelper::fromName(name);
    update();
}

void TPreset::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // The tile is redrawn only when its pixel size, scale or any drawn input has changed. A
    // 210x210 slot at ratio 1.5 caches a 315x315 image.
    if (FTile.size() != pixels || FTile.devicePixelRatio() != dpr || FTileLib != FLib ||
        FTileGlyph != FGlyph || FTileChecked != isChecked()) {
        FTile = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        FTile.setDevicePixelRatio(dpr);
        // Drawn over what lies beneath (the home page's solid fill), the tile
        // copies exactly as it would have been painted in place.
        QColor beneath(Qt::transparent);
        // The first ancestor that fills its background, or is a window, decides the backdrop. If
        // its fill is not opaque, the backdrop stays transparent.
        for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
            if (w->autoFillBackground() || w->isWindow()) {
                if (w->palette().window().isOpaque())
                    beneath = w->palette().window().color();
                break;
            }
        FTile.fill(beneath);
        QPainter tp(&FTile);
        PaintTile(tp);
        FTileLib = FLib;
        FTileGlyph = FGlyph;
        FTileChecked = isChecked();
    }
    QPainter p(this);
    p.drawImage(0, 0, FTile);
}

void TPreset::PaintTile(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the 3-pixel pen, so the border stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const bool on = isChecked();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, on ? QColor(0x2F, 0x80, 0xED) : QColor(0x3A, 0x40, 0x4A));
    g.setColorAt(1, on ? QColor(0x1B, 0x4F, 0x9C) : QColor(0x22, 0x26, 0x2D));
    p.setBrush(g);
    p.setPen(QPen(on ? QColor(0x9C, 0xC8, 0xFF) : QColor(0x55, 0x5C, 0x68), 3));
    p.drawRoundedRect(r, 18, 18);

    // The glyph takes the band from 8% to 66% of the height and the caption the band from 68% to
    // 96%. On a 210 slot the inset height of 207 gives an 86-pixel glyph font and a 20-pixel
    // caption font.
    const QRectF glyphRect(r.left(), r.top() + r.height() * 0.08, r.width(), r.height() * 0.58);
    if (!FGlyph.isEmpty()) {
        p.setPen(Qt::white);
        if (TIcoMoonHelper::isGlyph(FGlyph))
            p.setFont(IconFont(FGlyph.at(0), int(r.height() * 0.42)));
        else {
            QFont f(QStringLiteral("Tahoma"));
            f.setPixelSize(int(r.height() * 0.12));
            p.setFont(f);
        }
        p.drawText(glyphRect, Qt::AlignCenter, FGlyph);
    }
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(qMax(10, int(r.height() * 0.1)));
    p.setFont(f);
    p.setPen(Qt::white);
    const QRectF libRect(r.left() + 8, r.top() + r.height() * 0.68, r.width() - 16, r.height() * 0.28);
    p.drawText(libRect, Qt::AlignCenter | Qt::TextWordWrap, FLib);
}

TPresetManager::TPresetManager(TFlowPanel* flow) {
    for (int i = 0; i < kSlotCount; ++i) {
        auto* slot = new TPreset(flow);
        slot->resize(210, 210);
        // Slot 0 starts checked, which matches FActivePreset's initial value of 0.
        slot->setChecked(i == 0);
        slot->show();
        // The slot is the connection's context, so the connection ends with it. The index is
        // looked up at click time.
        QObject::connect(slot, &QAbstractButton::clicked, slot,
                         [this, slot] { SelectPreset(static_cast<int>(FSlots.indexOf(slot))); });
        FSlots.append(slot);
    }
    // Placed once every slot has its final size. The relayouts triggered as each child was added
    // ran before the resize.
    flow->Relayout();
}

void TPresetManager::SelectPreset(int index) {
    // An index out of range is ignored and leaves the checks and the callback untouched.
    if (index < 0 || index >= FSlots.size())
        return;
    FActivePreset = index;
    for (int i = 0; i < FSlots.size(); ++i)
        FSlots[i]->setChecked(i == FActivePreset);
    // The callback runs after the checks are updated, so a reload it starts sees the new active
    // preset.
    if (FOnSwitchPreset)
        FOnSwitchPreset();
}

void TPresetManager::LoadFromJSON(const QString& fileName) {
    // No error sink is passed, so an unreadable file only leaves the slots reset.
    Load(lumetra::config::ReadObjectFile(fileName, fileName, lumetra::config::kMaxApplicationFileBytes,
                                         nullptr));
}

void TPresetManager::Load(const std::optional<QJsonObject>& root) {
    for (TPreset* s : FSlots) {
        // Every slot is reset first, so any slot the file does not list keeps the caption "-" and
        // no glyph.
        s->SetLib(QStringLiteral("-"));
        s->SetIcon(QString());
    }
    if (!root)
        return;
    using namespace lumetra::json;
    // Bounded on the way in: the home tab is used as an index later on, and
    // anything past the last tab already means "no tab switch".
    if (auto v = OptInt(*root, QStringLiteral("homepage.preset")))
        FHomePagePreset = qBound(0, *v, kSlotCount - 1);
    if (auto v = OptInt(*root, QStringLiteral("homepage.tab")))
        FHomePageTab = qBound(-1, *v, kSlotCount - 1);
    const QJsonArray presets = root->value(QStringLiteral("presets")).toArray();
    // Slots beyond the ninth do not exist: the read stops there.
    for (int i = 0; i < presets.size() && i < FSlots.size(); ++i) {
        const QJsonObject p = presets.at(i).toObject();
        FSlots[i]->SetLib(String(p, QStringLiteral("lib")));
        FSlots[i]->SetIcon(String(p, QStringLiteral("icon")));
    }
}

TFlowPanel::TFlowPanel(QWidget* parent) : QWidget(parent) {}

void TFlowPanel::Relayout() {
    int x = LeftMargin, y = 0, rowHeight = 0;
    const int right = width() - RightMargin;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || w->isHidden())
            continue;
        // A child wraps only if it is not the first in its row, so a child wider than the panel
        // still gets a row of its own. At width 700 (right edge 685), 210-wide slots sit at x 30
        // and 270. The third would end at 720, so it starts the next row at y 240.
        if (x > LeftMargin && x + w->width() > right) {
            x = LeftMargin;
            y += rowHeight + Gap;
            rowHeight = 0;
        }
        w->move(x, y);
        x += w->width() + Gap;
        rowHeight = qMax(rowHeight, w->height());
    }
}

void TFlowPanel::resizeEvent(QResizeEvent*) {
    Relayout();
}

void TFlowPanel::childEvent(QChildEvent* e) {
    QWidget::childEvent(e);
    // Relaying out on every child added or removed keeps the rows packed.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved)
        Relayout();
}
