#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

// Floats a dialog over the whole window: centred once, from a nominal size
// plus a margin, and then moved by every drag that no inner control takes.
// The position is never limited to the window nor recomputed.
class DraggableDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int _extraWidth = 140;
    static constexpr int _extraHeight = 220;

    // Takes ownership of child; width and height serve only the centring.
    DraggableDialog(QWidget* child, int width, int height, QWidget* window);

    static QPoint initialPosition(QSize windowSize, int width, int height);

    QWidget* child() const { return _child; }
    QPoint position() const { return _position; }
    bool isPositioned() const { return _isPositioned; }

    // Moves the dialog by delta, as a drag does.
    void dragBy(QPoint delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();

    QWidget* _child;
    int _width;
    int _height;
    QPoint _position;
    bool _isPositioned = false;
    bool _dragging = false;
    QPoint _lastGlobal;
};
