#pragma once
// A request and its answer as the REST routes see them, apart from the HTTP
// library, so the routes are tested without sockets.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

class QTemporaryFile;

namespace lumetra::web {

// The first part of a multipart upload, when it is a file attachment: already
// on disk, in a temporary file inside the working folder.
struct TUpload {
    QString fileName; // as the client named it
    std::shared_ptr<QTemporaryFile> file;
    qint64 size = 0;
};

struct TWebRequest {
    QByteArray Header(const char* lowerCaseName) const { return headers.value(QByteArray(lowerCaseName)); }

    QByteArray method;
    QString path; // percent-decoded
    QHash<QString, QString> params;
    // Header names in lower case; a header sent twice keeps its first value.
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    bool multipart = false;
    std::shared_ptr<TUpload> upload; // null: no file in the first part
};

struct TWebResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // True when no route answered; the static files are asked next, and a
    // request nobody answers ends as 404.
    bool declined = false;

    static TWebResponse Declined() {
        TWebResponse r;
        r.declined = true;
        r.status = 404;
        return r;
    }
    static TWebResponse Status(int status, const QString& text = {}) {
        TWebResponse r;
        r.status = status;
        // The HTTP library writes the standard reason phrase; the text
        // travels as the body.
        if (!text.isEmpty()) {
            r.contentType = "text/plain; charset=utf-8";
            r.body = text.toUtf8();
        }
        return r;
    }
};

} // namespace lumetra::web
