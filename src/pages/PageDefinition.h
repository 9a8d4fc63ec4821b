#pragma once
// One page tab: reads a layout file, builds its widgets on the tab, keeps them
// in typed lists and destroys them when the page is cleared.

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class IPageHost;

enum class TWidgetList { Buttons, Metas, Scrolls, StdObjects, Processings, Phones, Locks, Axia, Count };

struct TBuildContext {
    QWidget* parent = nullptr; // the tab
    IPageHost* host = nullptr;
};

// Builds one widget from its layout element. Throws (or returns null) when the
// element cannot be built; a partly built widget is destroyed by its unique_ptr.
using TWidgetBuilder =
    std::function<std::unique_ptr<QWidget>(const QJsonObject& item, const TBuildContext& ctx)>;

enum class TStacking { InOrder, ToBack, ToFront };

// Widget families register their layout type names here (case-insensitive).
class TWidgetRegistry {
public:
    static void Register(const QString& type, TWidgetList list, TStacking stacking, TWidgetBuilder builder);
    struct Entry {
        TWidgetList list;
        TStacking stacking;
        TWidgetBuilder builder;
    };
    static const Entry* Find(const QString& type);
};

class TFreeRectangle;

// The page's backdrop: the theme picture stretched over the whole tab and the
// free rectangles on it. Every widget on a page is translucent, so each of
// their repaints (a meter, ten times a second) also repaints what lies
// beneath: that is drawn once per size into a layer and copied from there,
// rather than the picture being scaled again for every meter tick.
class TBackgroundPicture : public QWidget {
    Q_OBJECT
public:
    explicit TBackgroundPicture(QWidget* parent);
    void SetPicture(const QPixmap& p);
    bool HasPicture() const { return !FPicture.isNull(); }
    // Rectangles the layer draws in their stead, bottom first; they must lie
    // beneath every other widget of the page.
    void SetDecorations(const QList<TFreeRectangle*>& rectangles);
    int LayerBuilds() const { return FLayerBuilds; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void Invalidate();
    void BuildLayer();
    bool HasContent() const;

    QPixmap FPicture;
    QList<QPointer<TFreeRectangle>> FDecorations;
    QPixmap FLayer;
    bool FLayerValid = false;
    int FLayerBuilds = 0;
};

class TPageDefinition : public QObject {
    Q_OBJECT
public:
    TPageDefinition(QWidget* tab, IPageHost* host);
    ~TPageDefinition() override;

    QWidget* Parent() const { return FParent; }
    QString Theme() const { return FTheme; }
    TBackgroundPicture* Background() const { return FBackground; }

    // False, with nothing changed, when the file does not exist.
    bool LoadFromFile(const QString& fileName);
    // The same from a layout's bytes already read (and bounded) by the caller.
    // False, with the page cleared, when they hold no JSON object.
    bool LoadFromData(const QByteArray& layoutJson);
    void Clear();

    const QList<QWidget*>& List(TWidgetList l) const { return FLists[static_cast<size_t>(l)]; }
    QList<QWidget*> AllWidgets() const;

    template <typename T> QList<T*> WidgetsOf(TWidgetList l) const {
        QList<T*> out;
        for (QWidget* w : List(l))
            if (auto* t = dynamic_cast<T*>(w))
                out.append(t);
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildContent(const QJsonObject& layout);

    QPointer<QWidget> FParent;
    IPageHost* FHost;
    TBackgroundPicture* FBackground;
    QString FTheme = QStringLiteral("None");
    std::array<QList<QWidget*>, static_cast<size_t>(TWidgetList::Count)> FLists;
};

// Registers the layout types every page knows from the start.
void RegisterBasicWidgets();
