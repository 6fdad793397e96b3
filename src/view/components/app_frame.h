#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The top strip of a frameless window: the icon and title, a drag area that
// moves the window (double-click maximises) and the minimise, maximise and
// close buttons. The close button asks the window to close, which the root
// view turns into the close-to-tray flow.
class AppTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit AppTitleBar(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();
    QLabel* _icon;
    QLabel* _title;
    QToolButton* _minimize;
    QToolButton* _maximize;
    QToolButton* _close;
};
