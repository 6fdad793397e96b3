#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// An icon drawn in one colour (its shape kept, its own colours replaced), as
// the controls colour their icons by theme role.
QPixmap tintedIcon(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
