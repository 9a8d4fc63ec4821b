#pragma once
// Names that arrive over HTTP and end up joined to a folder: the document path
// of a static file, the "filename" and "id" parameters, uploaded file names
// and the entries of a restored archive. Each check keeps the result inside
// its folder or says why not.

#include <QString>
#include <QStringList>
#include <optional>

namespace lumetra::web {

constexpr int kMaxFileNameBytes = 200;

// One file name directly in a folder: not empty, not "." or "..", no "/" or
// "\", no NUL or other control character, no drive prefix ("C:"), at most
// kMaxFileNameBytes of UTF-8.
bool IsPlainFileName(const QString& name, QString* why = nullptr);

// The request's document path ("/css/app.css") as a relative path below the
// static folder ("css/app.css"); "/" names "index.html". Every segment must be
// a plain name. Nothing when the path could leave the folder.
std::optional<QString> StaticDocumentPath(const QString& documentPath, QString* why = nullptr);

// An archive entry of a backup: "layouts/x.json" or "layouts\x.json".
struct TArchiveEntryName {
    enum class Kind {
        Restorable, // one of `folders` and a plain file name
        Ignored,    // a folder entry, or something that is not ours but stays inside
        Hostile     // absolute, "..", a drive letter or NUL: would leave the folder
    };
    Kind kind = Kind::Ignored;
    QString folder;
    QString file;
};
TArchiveEntryName ClassifyArchiveEntry(const QString& name, const QStringList& folders);

} // namespace lumetra::web
