/*
 * A fixed-height bar that turns a left-button drag into a series of dragged signals. Each signal
 * carries the vertical distance since the previous move, in global coordinates. The state flag and
 * last position are set on press, advanced on each move and cleared on release, and the bar paints
 * a two-line grip centred in itself.
 */
#include "view/main_page_resize_handle.h"

#include <QMouseEvent>
#include <QPainter>

#include "model/app_theme.h"

MainPageResizeHandle::MainPageResizeHandle(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("jobsAreaResizeHandle"));
    setFixedHeight(kHeight);
    setCursor(Qt::SizeVerCursor);
}

void MainPageResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _dragging = true;
    // Global coordinates stay steady while the layout moves the handle in response to each emitted
    // step.
    _lastY = event->globalPosition().y();
    event->accept();
}

void MainPageResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragging)
        return QWidget::mouseMoveEvent(event);
    const double y = event->globalPosition().y();
    const double dy = y - _lastY;
    // The last position advances on every move, so the page gets increments rather than the total
    // since the press: moving from 300 to 305 emits 5.
    _lastY = y;
    // Moves with no vertical change, such as purely sideways ones, emit nothing.
    if (dy != 0)
        Q_EMIT dragged(dy);
    event->accept();
}

void MainPageResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button's release ends the drag, not only the left one.
    _dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void MainPageResizeHandle::paintEvent(QPaintEvent*)
{
    // The 12-pixel drag-handle icon: two short lines, centred.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(app_theme::colors().iconColor.isValid() ? app_theme::colors().iconColor
                                                     : app_theme::colors().onSurface);
    pen.setWidthF(1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const double cx = width() / 2.0;
    const double cy = height() / 2.0;
    // The lines span 12 pixels, 4 pixels apart, around the centre.
    p.drawLine(QPointF(cx - 6, cy - 2), QPointF(cx + 6, cy - 2));
    p.drawLine(QPointF(cx - 6, cy + 2), QPointF(cx + 6, cy + 2));
}
