#pragma once

#include "view/components/window_title_bar.h"

class QLabel;

// The top strip of a frameless window: the icon and title, a drag area that
// moves the window (double-click maximises) and the minimise, maximise and
// close buttons. The close button asks the window to close, which the root
// view turns into the close-to-tray flow.
class AppTitleBar : public WindowTitleBar {
    Q_OBJECT
public:
    explicit AppTitleBar(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;

private:
    QLabel* _icon;
    QLabel* _title;
};
