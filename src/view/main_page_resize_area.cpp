/*
 * A resize strip or corner of the window. It picks its cursor from its edges and, on a left press,
 * hands the drag to the platform's system resize. Only an area whose edges are exactly the top
 * edge forwards double clicks to its handler.
 */
#include "view/main_page_resize_area.h"

#include <QMouseEvent>
#include <QWindow>

MainPageResizeArea::MainPageResizeArea(Qt::Edges edges, QSize size, QWidget* parent)
    : QWidget(parent), _edges(edges)
{
    setObjectName(QStringLiteral("resizeArea"));
    setCursor(cursorFor(edges));
    // A zero or negative dimension leaves that side free for the layout, so QSize(0, 2) fixes only
    // the height.
    if (size.width() > 0)
        setFixedWidth(size.width());
    if (size.height() > 0)
        setFixedHeight(size.height());
}

Qt::CursorShape MainPageResizeArea::cursorFor(Qt::Edges edges)
{
    const bool top = edges & Qt::TopEdge;
    const bool bottom = edges & Qt::BottomEdge;
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    // Corners are tested before single edges, since a corner sets two edge bits and would
    // otherwise get a straight arrow.
    if ((top && left) || (bottom && right))
        return Qt::SizeFDiagCursor;
    if ((top && right) || (bottom && left))
        return Qt::SizeBDiagCursor;
    if (left || right)
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

void MainPageResizeArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Without a native window handle the press is still accepted, but nothing resizes.
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemResize(_edges);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainPageResizeArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && _edges == Qt::TopEdge && _onDoubleClick)
        _onDoubleClick();
    event->accept();
}
