#include "PageDefinition.h"

#include "Guarded.h"
#include "JsonPath.h"
#include "PageHost.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <mutex>

namespace {
QHash<QString, TWidgetRegistry::Entry>& registry() {
    static QHash<QString, TWidgetRegistry::Entry> r;
    return r;
}
} // namespace

void TWidgetRegistry::Register(const QString& type, TWidgetList list, TStacking stacking,
                               TWidgetBuilder builder) {
    registry().insert(type.toLower(), Entry{list, stacking, std::move(builder)});
}

const TWidgetRegistry::Entry* TWidgetRegistry::Find(const QString& type) {
    auto it = registry().constFind(type.toLower());
    return it == registry().constEnd() ? nullptr : &*it;
}

TBackgroundPicture::TBackgroundPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBackgroundPicture::SetPicture(const QPixmap& p) {
    FPicture = p;
    update();
}

void TBackgroundPicture::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), FPicture);
}

TPageDefinition::TPageDefinition(QWidget* tab, IPageHost* host)
    : QObject(tab), FParent(tab), FHost(host), FBackground(new TBackgroundPicture(tab)) {
    FBackground->setGeometry(tab->rect());
    FBackground->lower();
    FBackground->show();
    tab->installEventFilter(this);
}

TPageDefinition::~TPageDefinition() {
    Clear();
    if (FParent)
        FParent->removeEventFilter(this);
}

bool TPageDefinition::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FParent && event->type() == QEvent::Resize && FBackground)
        FBackground->setGeometry(FParent->rect());
    return QObject::eventFilter(watched, event);
}

QList<QWidget*> TPageDefinition::AllWidgets() const {
    QList<QWidget*> all;
    for (const auto& l : FLists)
        all.append(l);
    return all;
}

void TPageDefinition::Clear() {
    FTheme = QStringLiteral("None");
    for (auto& l : FLists) {
        const QList<QWidget*> widgets = l;
        l.clear();
        // Widgets may have events queued (repaints, timers): let Qt delete
        // them once those are discarded.
        for (QWidget* w : widgets) {
            w->hide();
            w->setParent(nullptr);
            delete w;
        }
    }
    if (FBackground)
        FBackground->SetPicture(QPixmap());
}

bool TPageDefinition::LoadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.exists())
        return false;
    Clear();
    if (!f.open(QIODevice::ReadOnly))
        return true;
    LoadFromData(f.readAll());
    return true; // an unreadable layout still shows its tab, with an empty page
}

bool TPageDefinition::LoadFromData(const QByteArray& layoutJson) {
    Clear();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(layoutJson, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false; // an empty page, without background
    const QJsonObject layout = doc.object();

    FTheme = lumetra::json::String(layout, QStringLiteral("theme"), QStringLiteral("None"));
    if (FTheme != QLatin1String("None")) {
        const QString base = FHost ? FHost->WorkDir() : QDir::currentPath();
        QPixmap pic;
        if (pic.load(QDir(base).filePath(QStringLiteral("images/") + FTheme + QStringLiteral(".png"))))
            FBackground->SetPicture(pic);
    }
    BuildContent(layout);

    for (QWidget* lock : List(TWidgetList::Locks))
        lock->raise();
    FBackground->lower();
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
            FLists[static_cast<size_t>(entry->list)].append(w.release());
        } catch (...) {
            // One bad element never costs the rest of the page.
            lumetra::ReportFailure(QStringLiteral("layout element"));
        }
    }
}
