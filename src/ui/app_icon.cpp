#include "ui/app_icon.h"

#include <QFont>
#include <QPainter>

QImage draw_app_icon(int size) {
    // Drawn on a 64-unit canvas and scaled by the painter, so every size is sharp.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    painter.setBrush(QColor(0, 0, 255));
    painter.drawEllipse(4, 4, 56, 56);
    QFont font = painter.font();
    font.setPointSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("Q"));
    return image;
}
