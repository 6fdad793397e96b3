/*
 * Implements a transparent layer that covers the window, owns the dialog widget and filters events
 * for both. Resizes of the window keep the layer covering it. Left-button presses and moves on the
 * dialog itself are consumed and drag it by the change in the global pointer position. The first
 * show computes a centred start position; later shows and drags reuse _position.
 */
#include "view/components/draggable_dialog.h"

#include <QEvent>
#include <QMouseEvent>

DraggableDialog::DraggableDialog(QWidget* child, int width, int height, QWidget* window)
    : QWidget(window), _child(child), _width(width), _height(height)
{
    setObjectName(QStringLiteral("draggableDialogLayer"));
    // A full-window layer: it holds the dialog, lets clicks beside it through
    // to nothing (the dialog is modal) and stays above the page.
    setAttribute(Qt::WA_NoSystemBackground);
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
    _child->setParent(this);
    _child->installEventFilter(this);
    raise();
}

QPoint DraggableDialog::initialPosition(QSize windowSize, int width, int height)
{
    // Centres a box enlarged by the extra margins. A 1000x800 window and a 400x300 dialog give
    // ((1000-540)/2, (800-520)/2) = (230, 140); a small window can give negative values.
    return {(windowSize.width() - (width + _extraWidth)) / 2, (windowSize.height() - (height + _extraHeight)) / 2};
}

void DraggableDialog::place()
{
    if (!_isPositioned) {
        // Without a parent, the layer's own size stands in for the window size.
        const QSize windowSize = parentWidget() ? parentWidget()->size() : size();
        _position = initialPosition(windowSize, _width, _height);
        _isPositioned = true;
    }
    // adjustSize gives the child its preferred size before it is moved, since the layer has no
    // layout to size it.
    _child->adjustSize();
    _child->move(_position);
}

void DraggableDialog::showEvent(QShowEvent* event)
{
    place();
    QWidget::showEvent(event);
}

void DraggableDialog::dragBy(QPoint delta)
{
    _position += delta;
    _child->move(_position);
}

bool DraggableDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The layer follows the window; the dialog keeps its place.
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (watched != _child)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            _dragging = true;
            // Global coordinates are used because the dialog moves under the pointer, which would
            // shift local ones between events.
            _lastGlobal = e->globalPosition().toPoint();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (_dragging) {
            const QPoint now = e->globalPosition().toPoint();
            dragBy(now - _lastGlobal);
            _lastGlobal = now;
            return true;
        }
        break;
    }
    // The release is not consumed, so the dialog still receives it.
    case QEvent::MouseButtonRelease:
        _dragging = false;
        break;
    default:
        break;
    }
    return false;
}
