#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// The main page's own title bar (the window has no system one): the resize
// corners, the application icon and name, the home icon that marks the main
// window, and the minimise, maximise and close buttons. Dragging it moves the
// window; a double click maximises or restores it.
class MainPageTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    MainPageTitleBar(bool isMainWindow, std::function<void()> onClose, QWidget* parent = nullptr);

    QToolButton* minimizeButton() const { return _minimize; }
    QToolButton* maximizeButton() const { return _maximize; }
    QToolButton* closeButton() const { return _close; }
    QLabel* homeIcon() const { return _home; }
    QString title() const;

    static void toggleMaximized(QWidget* window);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();
    QLabel* _title;
    QLabel* _home = nullptr;
    QToolButton* _minimize;
    QToolButton* _maximize;
    QToolButton* _close;
};
