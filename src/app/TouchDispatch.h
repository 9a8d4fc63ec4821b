#pragma once
// From the touch manager's per-widget events to the widgets, and from the
// window's touch and mouse input to the touch manager.

#include "TouchManager.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QTouchEvent;

class TTouchDispatch : public QObject {
    Q_OBJECT
public:
    struct Window {
        QWidget* widget = nullptr;
        // "emulatetouch": the mouse stands in for a finger.
        std::function<bool()> emulateTouch;
        // A reload or the close is running: nothing under the panel reacts.
        std::function<bool()> blocked;
    };
    explicit TTouchDispatch(Window window);
    ~TTouchDispatch() override;

    TODTouchManager& Manager() { return *FManager; }

    // The window's touch events (ignored while the mouse stands in for touch).
    bool HandleTouchEvent(QTouchEvent* e);
    // Mouse emulation is on with "emulatetouch" and whenever a debugger is attached.
    bool MouseEmulation() const;
    static bool UnderDebugger();

protected:
    // Watches mouse input on everything inside the main window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Down(QWidget* w, float x, float y);
    void Move(QWidget* w, float x, float y);
    void Up(QWidget* w, float x, float y);
    // A finger that the manager did not take acts as an ordinary click.
    void ForwardAsMouse(QEvent::Type type, QPointF windowPoint);

    QWidget& W;
    Window FWindow;
    std::unique_ptr<TODTouchManager> FManager;
    QPointer<QWidget> FMouseTarget;
    bool FDelegatedTouch = false;
    bool FForwarding = false;
};
