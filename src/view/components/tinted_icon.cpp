/*
 * Renders the icon, then fills it in SourceIn mode, so the colour replaces every pixel while
 * keeping its alpha.
 */
#include "view/components/tinted_icon.h"

#include <QPainter>

QPixmap tintedIcon(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pm = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (pm.isNull())
        return pm;
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    return pm;
}
