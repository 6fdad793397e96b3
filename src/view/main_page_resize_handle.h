#pragma once

#include <QWidget>

// The bar between the explorer panels and the jobs area. A drag reports
// each vertical movement (positive downwards) to the page.
class MainPageResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 10;
    explicit MainPageResizeHandle(QWidget* parent = nullptr);

Q_SIGNALS:
    void dragged(double dy);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _dragging = false;
    double _lastY = 0;
};
