#pragma once

#include <QColor>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <chrono>

#include "model/app_theme.h"

class AppTitleBar;
class QVBoxLayout;

// The outermost view of every window process: the frameless top-level window
// that keeps the frame (title, theme, language) in step with the settings,
// turns a close request into the close-to-tray flow and saves the window
// geometry shortly after the window stops moving.
class Talvora : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kGeometrySaveDelay{2000};

    explicit Talvora(QWidget* parent = nullptr);
    ~Talvora() override;

    // The page the frame shows; the root view takes ownership. Without one a
    // bare frame (title bar and empty body) stands in.
    void setHomePage(QWidget* page);
    QWidget* homePage() const { return _home; }
    AppTitleBar* titleBar() const { return _titleBar; }

    // The colour roles of the theme colour's set, blue's for an unknown one.
    // Every locale gets the same font and text styles.
    static ThemeColors createTheme(const QColor& themeColor, Brightness brightness, const QLocale& locale);

    // The theme that the settings and, in "system" mode, the desktop choose now.
    Brightness effectiveBrightness() const;

    // Applies the current settings to the frame.
    void build();

    void setGeometrySaveDelay(std::chrono::milliseconds delay) { _geometryTimer.setInterval(delay); }
    bool isGeometrySavePending() const { return _geometryTimer.isActive(); }

    // Tests start each case as a fresh process would.
    static void resetFirstBuildForTests();

Q_SIGNALS:
    void built();
    void geometrySaved();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> onWindowClose();
    void saveWindowPositionAndSize();

    QVBoxLayout* _layout;
    AppTitleBar* _titleBar;
    QPointer<QWidget> _home;
    QTimer _geometryTimer;
    bool _closing = false;
    bool _themeApplied = false;
};
