/*
 * Builds a page tab's widgets from layout JSON through a case-insensitive type registry, and keeps
 * a backdrop widget that caches the theme picture and the free rectangles in one pixmap.
 * LoadFromData clears the page, loads the theme picture, asks each content element's registered
 * builder for a widget, stacks it and files it in its typed list. It then raises the locks, lowers
 * the backdrop and hands the free rectangles of StdObjects to it. The backdrop rebuilds its layer
 * lazily in paintEvent after Invalidate or a resize, and the page's event filter keeps the
 * backdrop the size of the tab.
 */
#include "PageDefinition.h"

#include "FreeWidgets.h"
#include "Guarded.h"
#include "JsonPath.h"
#include "PageHost.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPaintEvent>
#include <QPainter>
#include <QtDebug>
#include <mutex>

namespace {
// Built on first use, so a Register call made from anywhere, other static initialisers included,
// finds the table ready.
QHash<QString, TWidgetRegistry::Entry>& registry() {
    static QHash<QString, TWidgetRegistry::Entry> r;
    return r;
}
} // namespace

void TWidgetRegistry::Register(const QString& type, TWidgetList list, TStacking stacking,
                               TWidgetBuilder builder) {
    // Keys are lowercased, so "GPI" and "gpi" share one entry; registering a type again replaces
    // the earlier entry.
    registry().insert(type.toLower(), Entry{list, stacking, std::move(builder)});
}

const TWidgetRegistry::Entry* TWidgetRegistry::Find(const QString& type) {
    auto it = registry().constFind(type.toLower());
    // The pointer points into the table itself; hold it only while no Register runs.
    return it == registry().constEnd() ? nullptr : &*it;
}

TBackgroundPicture::TBackgroundPicture(QWidget* parent) : QWidget(parent) {
    // Clicks pass through the backdrop to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBackgroundPicture::SetPicture(const QPixmap& p) {
    FPicture = p;
    Invalidate();
}

void TBackgroundPicture::SetDecorations(const QList<TFreeRectangle*>& rectangles) {
    // Rectangles handed over earlier get their own drawing back; the QPointer skips any already
    // destroyed.
    for (const QPointer<TFreeRectangle>& r : std::as_const(FDecorations))
        if (r)
            r->SetDrawnByBackdrop(false);
    FDecorations.clear();
    for (TFreeRectangle* r : rectangles) {
        r->SetDrawnByBackdrop(true);
        FDecorations.append(r);
    }
    Invalidate();
}

bool TBackgroundPicture::HasContent() const {
    return !FPicture.isNull() || !FDecorations.isEmpty();
}

void TBackgroundPicture::Invalidate() {
    FLayerValid = false;
    FLayer = QPixmap();
    // Opaque, Qt need not paint the tab beneath it first; that holds only when
    // the layer starts from the tab's own solid fill.
    const QWidget* tab = parentWidget();
    const bool opaque =
        HasContent() && tab != nullptr && tab->autoFillBackground() && tab->palette().window().isOpaque();
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    update();
}

// The layer has the widget's size, so every resize discards it; the next paintEvent rebuilds it.
void TBackgroundPicture::resizeEvent(QResizeEvent*) {
    FLayerValid = false;
    FLayer = QPixmap();
}

void TBackgroundPicture::BuildLayer() {
    // Counted so the number of rebuilds can be read back through LayerBuilds.
    ++FLayerBuilds;
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels: at ratio 1.5 a 400x300 widget gets a 600x450 pixmap, which
    // setDevicePixelRatio lets the painter address in logical units.
    FLayer = QPixmap((QSizeF(size()) * dpr).toSize());
    FLayer.setDevicePixelRatio(dpr);
    // Opaque only when Invalidate found the tab's fill solid, so this fill stands in for the tab
    // painting itself beneath.
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        FLayer.fill(parentWidget()->palette().window().color());
    else
        FLayer.fill(Qt::transparent);
    QPainter p(&FLayer);
    if (!FPicture.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Stretched over the whole widget, whatever the picture's aspect ratio.
        p.drawPixmap(rect(), FPicture);
    }
    for (const QPointer<TFreeRectangle>& r : std::as_const(FDecorations)) {
        if (!r || r->isHidden())
            continue;
        p.save();
        // The rectangles are siblings on the tab, so their geometry moves from tab coordinates
        // into the backdrop's; the clip keeps each inside its own bounds, as when it paints
        // itself.
        const QRect g = r->geometry().translated(-pos());
        p.setClipRect(g);
        p.translate(g.topLeft());
        r->PaintOn(p);
        p.restore();
    }
    FLayerValid = true;
}

void TBackgroundPicture::paintEvent(QPaintEvent* e) {
    if (!HasContent())
        return;
    // Also rebuilt when the pixel ratio has changed, so the layer never reaches the screen scaled.
    if (!FLayerValid || FLayer.devicePixelRatio() != devicePixelRatioF())
        BuildLayer();
    QPainter p(this);
    // Only the exposed rectangles are copied, with the source scaled into layer pixels: region
    // (10,10 20x20) at ratio 2 reads (20,20 40x40) of the layer.
    for (const QRect& r : e->region())
        p.drawPixmap(r, FLayer,
                     QRectF(QPointF(r.topLeft()) * FLayer.devicePixelRatio(),
                            QSizeF(r.size()) * FLayer.devicePixelRatio()));
}

TPageDefinition::TPageDefinition(QWidget* tab, IPageHost* host)
    : QObject(tab), FParent(tab), FHost(host), FBackground(new TBackgroundPicture(tab)) {
    FBackground->setGeometry(tab->rect());
    // Lowered beneath every widget already on the tab.
    FBackground->lower();
    FBackground->show();
    // The filter keeps the backdrop covering the tab as the tab is resized.
    tab->installEventFilter(this);
}

TPageDefinition::~TPageDefinition() {
    Clear();
    // FParent is a QPointer, so a tab destroyed first is skipped here.
    if (FParent)
        FParent->removeEventFilter(this);
}

bool TPageDefinition::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FParent && event->type() == QEvent::Resize && FBackground)
        FBackground->setGeometry(FParent->rect());
    // The event always passes on to normal handling.
    return QObject::eventFilter(watched, event);
}

QList<QWidget*> TPageDefinition::AllWidgets() const {
    // The lists are joined in the order of TWidgetList.
    QList<QWidget*> all;
    for (const auto& l : FLists)
        all.append(l);
    return all;
}

void TPageDefinition::Clear() {
    // A cleared page has no theme.
    FTheme = QStringLiteral("None");
    for (auto& l : FLists) {
        // The list is emptied before deleting, so it never holds a destroyed widget.
        const QList<QWidget*> widgets = l;
        l.clear();
        // Deleting a widget discards the events queued for it. No reparenting
        // first: taking a widget off its window relinks the window's whole
        // focus chain, which made clearing a page quadratic in its widgets.
        for (QWidget* w : widgets) {
            w->hide();
            delete w;
        }
    }
    if (FBackground) {
        // The rectangles were deleted with the lists; SetDecorations skips their null pointers and
        // gives up the old set.
        FBackground->SetDecorations({});
        FBackground->SetPicture(QPixmap());
    }
}

bool TPageDefinition::LoadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.exists())
        return false;
    // An existing file clears the page even when it cannot be opened.
    Clear();
    if (!f.open(QIODevice::ReadOnly))
        return true;
    LoadFromData(f.readAll());
    return true; // an unreadable layout still shows its tab, with an empty page
}

bool TPageDefinition::LoadFromData(const QByteArray& layoutJson) {
    // Cleared first, so a parse failure leaves an empty page.
    Clear();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(layoutJson, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false; // an empty page, without background
    const QJsonObject layout = doc.object();

    FTheme = lumetra::json::String(layout, QStringLiteral("theme"), QStringLiteral("None"));
    // A theme names a picture of images/ and nothing else: a layout from the
    // web must not make the page read a file elsewhere.
    const bool plainName = !FTheme.contains(u'/') && !FTheme.contains(u'\\') && !FTheme.contains(QChar(0));
    if (!plainName)
        qWarning().noquote()
            << QStringLiteral("layout: theme \"%1\" is not a picture name; no background").arg(FTheme);
    if (plainName && FTheme != QLatin1String("None")) {
        const QString base = FHost ? FHost->WorkDir() : QDir::currentPath();
        QPixmap pic;
        // Theme "Blue" loads "<work dir>/images/Blue.png"; a picture that does not load leaves the
        // page without one.
        if (pic.load(QDir(base).filePath(QStringLiteral("images/") + FTheme + QStringLiteral(".png"))))
            FBackground->SetPicture(pic);
    }
    BuildContent(layout);

    // Locks go above everything the content placed.
    for (QWidget* lock : List(TWidgetList::Locks))
        lock->raise();
    // Lowered again, since ToBack widgets were lowered beneath it while building.
    FBackground->lower();
    // Free rectangles are stacked beneath every other widget: the backdrop
    // takes them over, in their stacking order.
    QList<TFreeRectangle*> rectangles;
    // The tab's children follow its stacking order, bottom first, which is the order the layer
    // must paint them in.
    for (QObject* child : FParent->children())
        if (auto* r = qobject_cast<TFreeRectangle*>(child); r && List(TWidgetList::StdObjects).contains(r))
            rectangles.append(r);
    FBackground->SetDecorations(rectangles);
    return true;
}

void TPageDefinition::BuildContent(const QJsonObject& layout) {
    const QJsonValue content = layout.value(QStringLiteral("content"));
    if (!content.isArray())
        return;
    const TBuildContext ctx{FParent, FHost};
    for (const QJsonValue& v : content.toArray()) {
        const QJsonObject item = v.toObject();
        const TWidgetRegistry::Entry* entry =
            TWidgetRegistry::Find(lumetra::json::String(item, QStringLiteral("type")));
        if (entry == nullptr)
            continue; // a type this program does not know
        try {
            std::unique_ptr<QWidget> w = entry->builder(item, ctx);
            // A null widget is skipped without any report.
            if (!w)
                continue;
            w->show();
            switch (entry->stacking) {
            case TStacking::ToBack:
                w->lower();
                break;
            case TStacking::ToFront:
                w->raise();
                break;
            case TStacking::InOrder:
                w->raise();
                break;
            }
            // The list takes ownership only after show and stacking succeed; if either throws, the
            // unique_ptr deletes the widget.
            FLists[static_cast<size_t>(entry->list)].append(w.release());
        } catch (...) {
            // One bad element never costs the rest of the page.
            lumetra::ReportFailure(QStringLiteral("layout element"));
        }
    }
}
