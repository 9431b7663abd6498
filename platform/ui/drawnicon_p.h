#pragma once

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <functional>

namespace ntr::internal {

/** A 32-pixel icon drawn by draw on a transparent, antialiased page: no image files. */
inline QIcon drawnIcon(const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return QIcon(pixmap);
}

} // namespace ntr::internal
