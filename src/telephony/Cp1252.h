#pragma once
// Windows-1252, the 8-bit code page the Callvane controller and the tablet
// share for every text field.

#include <QByteArray>
#include <QString>

namespace lumetra::cp1252 {

QString Decode(const char* data, int size);
inline QString Decode(const QByteArray& bytes) {
    return Decode(bytes.constData(), static_cast<int>(bytes.size()));
}
// Characters the code page cannot hold become '?'.
QByteArray Encode(const QString& text);

} // namespace lumetra::cp1252
