#pragma once
// A main window with one page of faders and a mixer, bound to a console peer
// that listens on a loopback address (its surface port 4010 and LWRP 93).

#include "AppTestOptions.h"
#include "ConsoleTestSupport.h"
#include "FaderPicture.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "TestSupport.h"
#include "VirtualFader.h"
#include "VirtualMixer.h"
#include "WidgetFamilies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

namespace lumetra::test {

class FaderDesk {
public:
    // Faders on channels 1 and 2, mixer input 2 of sub-mixer 1, all on "desk".
    bool Start(const QString& ip, bool emulateTouch, QSize windowSize = QSize(600, 900)) {
        RegisterAllWidgets();
        if (!peer.Listen(ip))
            return false;
        const QJsonObject app{
            {"emulatetouch", emulateTouch},
            {"presets", QJsonArray{QJsonObject{
                            {"lib", "A"},
                            {"icon", "icon-radio"},
                            {"tabs", QJsonObject{{"tab0", QJsonObject{{"active", true},
                                                                      {"icon", "icon-tune"},
                                                                      {"layout", "faders.json"}}}}}}}}};
        dir.write("setup/application.json", QJsonDocument(app).toJson());
        dir.write("setup/inventory.json", R"({"hardware":[{"uid":"desk","kind":"AXIA.POWERSTATION"}]})");
        dir.write("setup/desk.json", QByteArray(R"({"name":"Desk","ip":")") + ip.toLatin1() + "\"}");
        dir.write("layouts/faders.json", R"({"content":[
          {"type":"freerectangle","left":0,"top":0,"width":600,"height":700,"backgroundcolor":"#101820"},
          {"type":"virtualfader","left":20,"top":20,"width":100,"height":520,"backgroundcolor":"#E03030",
           "hardware":{"hardware":{"uid":"desk"},"item":{"uid":1}}},
          {"type":"virtualfader","left":160,"top":20,"width":100,"height":520,
           "hardware":{"hardware":{"uid":"desk"},"item":{"uid":2}}},
          {"type":"virtualmixer","left":300,"top":20,"width":90,"height":480,"console":{"uid":"desk"},
           "vmix_sub":"1","vmix_in":"2","text":"MIX"}]})");
        if (!WriteFaderPicture(dir.file("fader.png")))
            return false;
        // The window's own console emulator stays off the peer's address.
        const TAppOptions o = lumetra::test::TestWindowOptions(
            dir.path(), QStringLiteral("127.1.") + ip.section(QLatin1Char('.'), 2), windowSize);
        lumetra::test::MakeApp(rt, w, o);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return false;
        w->ReloadApp(false);
        w->SetCurrentTab(1);
        // Connected once the console has been logged in to.
        return WaitFor([this] {
                   auto unit =
                       std::dynamic_pointer_cast<IConsoleUnit>(rt->ConsoleCentre()->GetDeviceFromUID("desk"));
                   return unit && unit->Connected();
               }) &&
               peer.surface.WaitForLines(
                   [](const QStringList& l) { return l.contains("GET VMIX.SUB#16.IN#5 STATE, GAIN"); });
    }
    ~FaderDesk() {
        if (w)
            w->close();
        w.reset();
        peer.Stop();
    }

    TVirtualFader* Fader(int i) const {
        return w->Page(0)->WidgetsOf<TVirtualFader>(TWidgetList::Axia).value(i);
    }
    TVirtualMixer* Mixer() const { return w->Page(0)->WidgetsOf<TVirtualMixer>(TWidgetList::Axia).value(0); }
    // A point of a widget, in the window's coordinates.
    QPoint At(QWidget* widget, QPointF local) const { return widget->mapTo(w.get(), local.toPoint()); }
    QPoint At(QWidget* widget, const QRectF& part) const { return At(widget, part.center()); }

    // The commands sent to the console that start with `prefix`.
    QStringList Sent(const QString& prefix) const {
        QStringList out;
        for (const QString& l : peer.surface.Lines())
            if (l.startsWith(prefix))
                out.append(l);
        return out;
    }
    bool WaitSent(const QString& prefix, int count = 1) const {
        return peer.surface.WaitForLines([&](const QStringList& lines) {
            int n = 0;
            for (const QString& l : lines)
                n += l.startsWith(prefix) ? 1 : 0;
            return n >= count;
        });
    }
    // The console reports a change of its own.
    bool Report(const QByteArray& line) { return peer.surface.Send(line + "\r\n"); }

    TempWorkDir dir;
    ConsolePeer peer;
    std::unique_ptr<TAppRuntime> rt;
    std::unique_ptr<TMainWindow> w;
};

} // namespace lumetra::test
