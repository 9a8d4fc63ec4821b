// A layout file's bytes through the real page builder with every widget
// family registered, then drawn, as a reload and the web preview do.
#include "FuzzSupport.h"
#include "PageDefinition.h"
#include "PageHost.h"
#include "WidgetFamilies.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace {

struct Host : IPageHost {
    QString WorkDir() const override { return lumetra::fuzz::WorkDir(); }
};

Host gHost;
QWidget* gTab = nullptr;
TPageDefinition* gPage = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    lumetra::fuzz::App<QApplication>();
    lumetra::fuzz::WorkDir();
    RegisterAllWidgets();
    gTab = new QWidget;
    gTab->resize(540, 880);
    gPage = new TPageDefinition(gTab, &gHost);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (gPage->LoadFromData(bytes)) {
        QImage picture(gTab->size(), QImage::Format_ARGB32_Premultiplied);
        gTab->render(&picture);
    }
    gPage->Clear();
    // Widgets a page replaced go on the event loop's next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return 0;
}
