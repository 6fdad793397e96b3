#pragma once

#include <QWidget>

#include <functional>

// A strip or corner of the frameless window that resizes it: it shows the
// matching resize cursor and hands a drag to the window manager.
class MainPageResizeArea : public QWidget {
    Q_OBJECT
public:
    MainPageResizeArea(Qt::Edges edges, QSize size, QWidget* parent = nullptr);
    Qt::Edges edges() const { return _edges; }
    // The cursor shape for an edge or corner.
    static Qt::CursorShape cursorFor(Qt::Edges edges);
    // A double click on the top edge; corners ignore double clicks.
    void setOnDoubleClick(std::function<void()> handler) { _onDoubleClick = std::move(handler); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Qt::Edges _edges;
    std::function<void()> _onDoubleClick;
};
