#pragma once
// Records every paint event the application delivers while it lives: which
// widget was painted and which region of it. Tests of "repaint only what
// changed" read it after the event loop has run.

#include <QApplication>
#include <QList>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>

namespace lumetra::test {

class PaintRecorder : public QObject {
public:
    struct Paint {
        QPointer<QWidget> widget;
        QRegion region;
    };

    PaintRecorder() { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }

    QList<Paint> paints;

    void Clear() { paints.clear(); }
    // The paints of `w` alone.
    QList<QRegion> Of(const QWidget* w) const {
        QList<QRegion> out;
        for (const Paint& p : paints)
            if (p.widget == w)
                out << p.region;
        return out;
    }
    // The paints of widgets of type T.
    template <typename T> int CountOf() const {
        int n = 0;
        for (const Paint& p : paints)
            n += dynamic_cast<const T*>(p.widget.data()) != nullptr ? 1 : 0;
        return n;
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType())
            paints.append(Paint{static_cast<QWidget*>(o), static_cast<QPaintEvent*>(e)->region()});
        return false;
    }
};

} // namespace lumetra::test
