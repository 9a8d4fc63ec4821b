#pragma once
// A 40 x 60 cap picture like the one the program writes at start.
#include <QPainter>
#include <QPixmap>

namespace lumetra::test {
inline QPixmap CapPicture() {
    QPixmap cap(40, 60);
    cap.fill(Qt::transparent);
    QPainter p(&cap);
    p.fillRect(QRect(2, 2, 36, 56), QColor(0x55, 0x58, 0x5E));
    p.fillRect(QRect(3, 29, 34, 2), Qt::white);
    return cap;
}
} // namespace lumetra::test
