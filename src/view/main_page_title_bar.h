#pragma once

#include "view/components/window_title_bar.h"

#include <functional>

class QLabel;

// The main page's own title bar (the window has no system one): the resize
// corners, the application icon and name, the home icon that marks the main
// window, and the minimise, maximise and close buttons. Dragging it moves the
// window; a double click maximises or restores it.
class MainPageTitleBar : public WindowTitleBar {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    MainPageTitleBar(bool isMainWindow, std::function<void()> onClose, QWidget* parent = nullptr);

    QLabel* homeIcon() const { return _home; }
    QString title() const;

private:
    QLabel* _title;
    QLabel* _home = nullptr;
};
