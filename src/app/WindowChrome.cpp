/*
 * Three painted widgets make up the window's fixed parts. The header tiles one pixmap drawn in its
 * constructor. The tab strip packs its visible tabs from the left at equal width, paints each
 * tab's glyph and lib text, and emits currentChanged when a click or SetCurrentIndex changes the
 * tab. The loading panel draws a dimmed overlay with a spinner driven by a timer, and swallows
 * mouse and touch input while shown.
 */
#include "WindowChrome.h"

#include "IconNames.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

THeaderPicture::THeaderPicture(QWidget* parent) : QWidget(parent), FTile(64, 80) {
    // A brushed-metal strip with a thin accent line: drawn once, then tiled.
    FTile.fill(Qt::transparent);
    // The painter goes out of scope when the constructor ends, which finishes drawing before the
    // pixmap is first tiled.
    QPainter p(&FTile);
    QLinearGradient g(0, 0, 0, 80);
    g.setColorAt(0, QColor(0x3B, 0x41, 0x4B));
    g.setColorAt(0.55, QColor(0x23, 0x27, 0x2E));
    g.setColorAt(1, QColor(0x15, 0x17, 0x1B));
    p.fillRect(FTile.rect(), g);
    p.setPen(QColor(255, 255, 255, 18));
    // Faint white diagonals (alpha 18) every 4 px, each running 16 px sideways over the full 80 px
    // height.
    for (int x = 0; x < 64; x += 4)
        p.drawLine(x, 0, x + 16, 80);
    // The accent is the bottom 3 rows, 77 to 79, of the tile.
    p.fillRect(0, 77, 64, 3, QColor(0x2F, 0x80, 0xED));
}

void THeaderPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawTiledPixmap(rect(), FTile);
}

TTabStrip::TTabStrip(QWidget* parent) : QWidget(parent), FItems(kTabs) {
    // At first only the home tab is visible and current; tabs 1 to 8 take no room until they are
    // shown.
    FItems[0].visible = true;
    setFixedHeight(kHeight);
}

void TTabStrip::SetGlyph(int tab, const QString& glyph) {
    // An out-of-range tab is ignored without a signal; the other setters do the same.
    if (tab < 0 || tab >= kTabs)
        return;
    FItems[tab].glyph = glyph;
    update();
}

void TTabStrip::SetLib(int tab, const QString& lib) {
    if (tab < 0 || tab >= kTabs)
        return;
    FItems[tab].lib = lib;
    update();
}

void TTabStrip::SetTabVisible(int tab, bool visible) {
    if (tab < 0 || tab >= kTabs)
        return;
    FItems[tab].visible = visible;
    update();
}

void TTabStrip::SetCurrentIndex(int tab) {
    // Choosing the tab that is already current emits nothing, so a click on it causes no change.
    if (tab < 0 || tab >= kTabs || tab == FCurrent)
        return;
    FCurrent = tab;
    update();
    emit currentChanged(tab);
}

QRect TTabStrip::TabRect(int tab) const {
    int visible = 0;
    for (const Item& i : FItems)
        visible += i.visible ? 1 : 0;
    // The width is min(140, width / visible). For example, a 1000 px strip with all 9 tabs visible
    // gives 111 px per tab. With 3 tabs it gives 140 px each, packed at the left, and the rest of
    // the strip stays empty. qMax guards the case where no tab is visible.
    const int w = qMin(140, width() / qMax(1, visible));
    int x = 0;
    for (int t = 0; t < kTabs; ++t) {
        if (!FItems[t].visible)
            continue;
        if (t == tab)
            return QRect(x, 0, w, height());
        x += w;
    }
    // Hidden and out-of-range tabs get an empty rectangle, which paintEvent and mousePressEvent
    // use to skip them.
    return {};
}

void TTabStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x17, 0x19, 0x1D));
    for (int t = 0; t < kTabs; ++t) {
        const QRect r = TabRect(t);
        if (r.isEmpty())
            continue;
        if (t == FCurrent) {
            p.fillRect(r.adjusted(2, 4, -2, 0), QColor(0x26, 0x4D, 0x80));
            p.fillRect(QRect(r.left() + 2, r.bottom() - 3, r.width() - 4, 4), QColor(0x5A, 0xA9, 0xFF));
        }
        p.setPen(QColor(0x2C, 0x30, 0x37));
        p.drawLine(r.topRight(), r.bottomRight());
        const QString& glyph = FItems[t].glyph;
        p.setPen(t == FCurrent ? Qt::white : QColor(0xC8, 0xCD, 0xD5));
        const QRect glyphRect(r.left(), r.top() + 6, r.width(), 44);
        // An icon glyph is drawn as its first character in the icon font at 36 px. Any other
        // caption is drawn as Tahoma text at 14 px.
        if (TIcoMoonHelper::isGlyph(glyph))
            p.setFont(IconFont(glyph.at(0), 36));
        else {
            QFont f(QStringLiteral("Tahoma"));
            f.setPixelSize(14);
            p.setFont(f);
        }
        p.drawText(glyphRect, Qt::AlignCenter, glyph);
        QFont lf(QStringLiteral("Tahoma"));
        lf.setPixelSize(13);
        p.setFont(lf);
        const QRect libRect(r.left() + 2, r.top() + 52, r.width() - 4, 22);
        // The lib text is cut with an ellipsis to fit its box, 4 px narrower than the tab.
        p.drawText(libRect, Qt::AlignHCenter | Qt::AlignTop,
                   p.fontMetrics().elidedText(FItems[t].lib, Qt::ElideRight, libRect.width()));
    }
}

void TTabStrip::mousePressEvent(QMouseEvent* e) {
    for (int t = 0; t < kTabs; ++t)
        if (TabRect(t).contains(e->position().toPoint())) {
            SetCurrentIndex(t);
            return;
        }
}

TLoadingPanel::TLoadingPanel(QWidget* parent) : QWidget(parent) {
    // A 12° step every 40 ms makes one turn in 30 ticks, or 1.2 s.
    FSpin.setInterval(40);
    connect(&FSpin, &QTimer::timeout, this, [this] {
        FAngle = (FAngle + 12) % 360;
        update();
    });
    hide();
}

void TLoadingPanel::SetText(const QString& t) {
    FText = t;
    update();
}

void TLoadingPanel::Start() {
    FSpin.start();
    show();
    // raise puts the panel above every sibling, including pages created after it.
    raise();
}

void TLoadingPanel::Stop() {
    FSpin.stop();
    hide();
}

bool TLoadingPanel::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    // TouchCancel is not in this list and goes to QWidget::event.
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        e->accept();
        return true; // swallowed: nothing below may react while loading
    default:
        return QWidget::event(e);
    }
}

void TLoadingPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 215));
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(48);
    p.setFont(f);
    p.setPen(Qt::white);
    // The 70 px text box ends 20 px above the middle. The 56 px spinner starts 10 px below it.
    const QRect textRect(0, height() / 2 - 90, width(), 70);
    p.drawText(textRect, Qt::AlignCenter, FText);
    const QRectF spin(width() / 2.0 - 28, height() / 2.0 + 10, 56, 56);
    p.setPen(QPen(QColor(255, 255, 255, 50), 6));
    p.drawEllipse(spin);
    p.setPen(QPen(QColor(0x5A, 0xA9, 0xFF), 6, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles in sixteenths of a degree, counter-clockwise. The negated start makes a
    // 100° arc that turns clockwise as FAngle grows.
    p.drawArc(spin, -FAngle * 16, 100 * 16);
}
