#pragma once

#include <QWidget>

class Talvora;
class _MainPageState;

// The home view of every window process: title bar, main menu, one or two
// explorer panels, the jobs area and the status bar, or the no-connection
// view. Everything it does lives in its state.
class MainPage : public QWidget {
    Q_OBJECT
public:
    explicit MainPage(QWidget* parent = nullptr);
    ~MainPage() override;

    _MainPageState* state() const { return _state; }

    // Puts a new page into the root view, which then shows the page's own
    // title bar instead of its frame's, and lets the close-to-tray path
    // create the real tray menu.
    static MainPage* install(Talvora& root);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    _MainPageState* _state;
};
