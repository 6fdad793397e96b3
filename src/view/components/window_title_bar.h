#pragma once

#include <QWidget>

class QToolButton;

// What every frameless window's top strip shares: the theme colours, the
// minimise, maximise and close buttons, dragging to move the window and a
// double click to maximise or restore it. Subclasses lay out the buttons
// with their own content and decide what closing means.
class WindowTitleBar : public QWidget {
    Q_OBJECT
public:
    QToolButton* minimizeButton() const { return _minimize; }
    QToolButton* maximizeButton() const { return _maximize; }
    QToolButton* closeButton() const { return _close; }

    static void toggleMaximized(QWidget* window);

protected:
    WindowTitleBar(int buttonHeight, QWidget* parent);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    QToolButton* _minimize;
    QToolButton* _maximize;
    QToolButton* _close;

private:
    void applyTheme();
};
