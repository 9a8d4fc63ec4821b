// The application file (setup/application.json): read from disk under its
// size bound, parsed with a located error, the window placed from it, and
// every layout name it gives resolved, never outside layouts/.
#include "ConfigFiles.h"
#include "FuzzSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <cstdlib>

namespace {

// Every text the file holds, at any depth: a layout name may come from any.
void Texts(const QJsonValue& v, QStringList& out, int depth = 0) {
    if (depth > 16)
        return;
    if (v.isString())
        out.append(v.toString());
    else if (v.isArray())
        for (const QJsonValue& e : v.toArray())
            Texts(e, out, depth + 1);
    else if (v.isObject())
        for (const QJsonValue& e : v.toObject())
            Texts(e, out, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumetra::fuzz::App<QCoreApplication>();
    const QDir dir(lumetra::fuzz::WorkDir());
    if (!dir.mkpath(QStringLiteral("setup")) || !dir.mkpath(QStringLiteral("layouts")))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QDir dir(lumetra::fuzz::WorkDir());
    const QString path = dir.filePath(QStringLiteral("setup/application.json"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    QString error;
    const auto root = lumetra::config::ReadObjectFile(path, QStringLiteral("setup/application.json"),
                                                      lumetra::config::kMaxApplicationFileBytes, &error);
    if (!root)
        return 0;
    // Screens as a window system reports them: one left of the primary, and
    // one smaller than the smallest window.
    for (const QRect& screen :
         {QRect(0, 0, 1080, 1920), QRect(-1920, 0, 1920, 1080), QRect(0, 0, 100, 100)}) {
        const auto r = lumetra::config::WindowRect(*root, screen);
        if (r && r != screen &&
            (r->width() < lumetra::config::kMinWindowSide || r->width() > lumetra::config::kMaxWindowSide))
            std::abort();
    }
    QStringList names;
    Texts(*root, names);
    const QString layouts = dir.filePath(QStringLiteral("layouts")) + u'/';
    for (const QString& name : names) {
        const QString p = lumetra::config::LayoutPath(dir.path(), name, &error);
        if (!p.isEmpty() && !p.startsWith(layouts))
            std::abort();
    }
    return 0;
}
