// The HTTP server on the real program: runtime, window and the web layer's
// service as main() builds them. Requests run on a thread of their own, since
// the service hands window work to this (the UI) thread.

#include "AppTestOptions.h"
#include "DocumentWidgets.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "RuntimeService.h"
#include "StatusTiles.h"
#include "TestSupport.h"
#include "WebTestSupport.h"
#include "WebWiring.h"
#include "WidgetFamilies.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <future>
#include <gtest/gtest.h>

using namespace lumetra::test;

namespace {
const QString kAddress = QStringLiteral("127.0.117.90");

QByteArray Png(QColor c) {
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}
} // namespace

TEST(WebOnTheRealProgram, ConfigMetadataAndMessagingReachTheRunningPages) {
    RegisterAllWidgets();
    TempWorkDir dir;
    dir.write("setup/application.json", R"({"presets":[{"lib":"A","tabs":{
        "tab0":{"active":true,"icon":"icon-radio","layout":"onair.json"},
        "tab1":{"active":true,"icon":"icon-radio","layout":"more.json"}}}]})");
    dir.write("layouts/onair.json", R"({"content":[
        {"type":"metadataZone","left":10,"top":10,"width":240,"height":240},
        {"type":"slidingMsg","left":10,"top":300,"width":600,"height":60}]})");
    dir.write("layouts/more.json", R"({"content":[
        {"type":"metadataZone","left":10,"top":10,"width":120,"height":120}]})");

    std::unique_ptr<TAppRuntime> runtime;
    std::unique_ptr<TMainWindow> window;
    TMainWindow& w =
        MakeApp(runtime, window, TestWindowOptions(dir.path(), "127.0.117.91", QSize(1080, 1920)));
    TRuntimeService service(*runtime);
    auto server = StartWebServer(service, dir.path(), kAddress, 0);
    ASSERT_TRUE(server->IsRunning());
    w.show();
    w.ReloadApp(false);
    ASSERT_TRUE(WaitFor([&] { return w.ReloadCount() > 0 && !w.IsLoading(); }));

    auto send = [&](const QByteArray& method, const QByteArray& target, const QByteArray& body = {}) {
        auto reply = std::async(std::launch::async, [&, method, target, body] {
            QByteArray raw = method + ' ' + target + " HTTP/1.1\r\nHost: " + kAddress.toLatin1() +
                             "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body;
            return SendRaw(kAddress, server->Port(), raw, 15000);
        });
        EXPECT_TRUE(WaitFor(
            [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
        return reply.get();
    };

    // The canvas the configurator draws on is the real page area.
    const RawReply config = send("GET", "/api/config");
    ASSERT_EQ(config.status, 200);
    const QJsonObject bg = QJsonDocument::fromJson(config.body).object().value("background").toObject();
    EXPECT_EQ(bg.value("width").toInt(), w.TabItem(0)->width());
    EXPECT_EQ(bg.value("height").toInt(), w.TabItem(0)->height());
    EXPECT_EQ(bg.value("height").toInt(), 1920 - 80 - 80) << "header and tab strip both come off";

    // A playout system pushes now-playing data: every zone of every page shows it.
    const QJsonObject meta{{"line1", "Artist"},
                           {"line2", "Title"},
                           {"datatype", ".png"},
                           {"image", QString::fromLatin1(Png(Qt::red).toBase64())}};
    EXPECT_EQ(send("POST", "/api/metadata", QJsonDocument(meta).toJson()).status, 200);
    QList<TMetadataZone*> zones;
    for (int k = 0; k < 2; ++k)
        zones += w.Page(k)->WidgetsOf<TMetadataZone>(TWidgetList::Metas);
    ASSERT_EQ(zones.size(), 2);
    EXPECT_TRUE(WaitFor([&] {
        for (TMetadataZone* z : zones)
            if (z->Line1() != "Artist" || z->Picture().isNull())
                return false;
        return true;
    }));

    EXPECT_EQ(send("POST", "/api/messaging", R"({"lines":["First line","Second line"]})").status, 200);
    auto* ticker = w.Page(0)->WidgetsOf<TScrollingText>(TWidgetList::Scrolls).value(0);
    ASSERT_NE(ticker, nullptr);
    EXPECT_TRUE(WaitFor([&] { return ticker->Text().startsWith("First line"); }));

    // A configuration write reloads the real window.
    const int reloads = w.ReloadCount();
    EXPECT_EQ(send("POST", "/api/hardware?id=desk9", R"({"name":"Desk 9"})").status, 200);
    EXPECT_TRUE(WaitFor([&] { return w.ReloadCount() > reloads; }));
    EXPECT_EQ(send("GET", "/api/status").status, 200);
    EXPECT_EQ(send("GET", "/api/hardware/devices?type=1").status, 200);

    // Fifty saves of a layout a tab shows, as fast as a script can post them:
    // the answers say the layout is queued, the window reloads once, and the
    // page shows the last one saved.
    const int beforeBurst = w.ReloadCount();
    auto burst = std::async(std::launch::async, [&] {
        QList<RawReply> replies;
        for (int i = 1; i <= 50; ++i) {
            const QByteArray body =
                R"({"name":"onair","content":[{"type":"metadataZone","left":10,"top":10,"width":)" +
                QByteArray::number(100 + i) + R"(,"height":50}]})";
            replies.append(SendRaw(kAddress, server->Port(),
                                   "POST /api/layouts HTTP/1.1\r\nHost: " + kAddress.toLatin1() +
                                       "\r\nConnection: close\r\nContent-Type: "
                                       "application/json\r\nContent-Length: " +
                                       QByteArray::number(body.size()) + "\r\n\r\n" + body,
                                   15000));
        }
        return replies;
    });
    // The UI thread does not run while the saves arrive: their reload
    // requests pile up as they would behind a busy page.
    for (const RawReply& r : burst.get()) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value("applied").toString(), "queued");
    }
    ASSERT_TRUE(WaitFor([&] { return w.ReloadCount() > beforeBurst && !service.ReloadPending(); }));
    EXPECT_EQ(w.ReloadCount(), beforeBurst + 1);
    const auto shown = w.Page(0)->WidgetsOf<TMetadataZone>(TWidgetList::Metas);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->width(), 150);

    runtime->Close(); // waiting requests give up before the server joins them
    server->Stop();
    window.reset();
}
