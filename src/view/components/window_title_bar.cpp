/*
 * Implements the shared top strip of frameless windows: a primary-coloured background, three glyph
 * buttons from windowButton, and mouse handling. A press hands the window move to the platform,
 * and a double click toggles the maximised state. The constructor wires minimise and maximise;
 * close gets no connection here. applyTheme rebuilds the stylesheet from the theme at construction
 * and on every theme change.
 */
#include "view/components/window_title_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include "model/app_theme.h"

namespace {
// The button is created without a parent, so it has no owner until it is reparented or placed in a
// layout.
QToolButton* windowButton(const QString& glyph, const QString& name, int height)
{
    auto* b = new QToolButton;
    b->setText(glyph);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(40, height);
    b->setIconSize(QSize(16, 16));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
}  // namespace

WindowTitleBar::WindowTitleBar(int buttonHeight, QWidget* parent)
    : QWidget(parent),
      _minimize(windowButton(QStringLiteral("\u2013"), QStringLiteral("minimizeButton"), buttonHeight)),
      _maximize(windowButton(QStringLiteral("\u25A1"), QStringLiteral("maximizeButton"), buttonHeight)),
      _close(windowButton(QStringLiteral("\u2715"), QStringLiteral("closeButton"), buttonHeight))
{
    connect(_minimize, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(_maximize, &QToolButton::clicked, this, [this] { toggleMaximized(window()); });
    applyTheme();
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, &WindowTitleBar::applyTheme);
}

void WindowTitleBar::toggleMaximized(QWidget* window)
{
    // The choice follows the current state, so the same call maximises a normal window and
    // restores a maximised one.
    window->isMaximized() ? window->showNormal() : window->showMaximized();
}

void WindowTitleBar::applyTheme()
{
    const ThemeColors& c = app_theme::colors();
    // %1 is onPrimary for text, %2 is onPrimary at alpha 50 for hover, and %3 is the error colour
    // behind the close button's hover.
    setStyleSheet(QStringLiteral("QLabel#appTitle { color: %1; }"
                                 "QToolButton { color: %1; border: none; background: transparent; }"
                                 "QToolButton:hover { background: %2; }"
                                 "QToolButton#closeButton:hover { background: %3; color: white; }")
                      .arg(app_theme::css(c.onPrimary), app_theme::css(app_theme::withAlpha(c.onPrimary, 50)),
                           app_theme::css(c.error)));
    update();
}

void WindowTitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), app_theme::colors().primary);
}

void WindowTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // startSystemMove lets the window manager carry the drag; a window with no native handle
        // yet is not moved.
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
    }
    QWidget::mousePressEvent(event);
}

void WindowTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        toggleMaximized(window());
    QWidget::mouseDoubleClickEvent(event);
}
