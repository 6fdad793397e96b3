/*
 * Implements the shared behaviour of the bordered hover buttons. Mouse enter, leave and
 * left-button release become hover state and press calls. Each change of hover state, and each
 * theme change, makes the subclass recolour its content through refreshContent() and then repaints
 * the frame. The background and text colours are read from the current theme on every call, so
 * painting and subclasses follow the theme without storing colours.
 */
#include "view/components/bordered_hover_button.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "model/app_theme.h"

BorderedHoverButton::BorderedHoverButton(bool isDisabled, std::function<void()> onPressed,
                                         std::function<void(bool)> onHover, QWidget* parent)
    : QWidget(parent),
      _isDisabled(isDisabled),
      _onPressed(std::move(onPressed)),
      _onHover(std::move(onHover)),
      _row(new QHBoxLayout(this))
{
    _row->setContentsMargins(12, 5, 12, 5);
    _row->setSpacing(5);
    _row->setAlignment(Qt::AlignCenter);
    // The pointing cursor is set only when a click would act, so a disabled button or one without
    // onPressed keeps the default cursor.
    if (_onPressed && !_isDisabled)
        setCursor(Qt::PointingHandCursor);
    // refreshContent() is virtual, so this lambda, which runs only after construction, reaches the
    // subclass's version and recolours its labels.
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, [this] {
        refreshContent();
        update();
    });
}

QColor BorderedHoverButton::_getBackgroundColor() const
{
    const ThemeColors& c = app_theme::colors();
    if (_isDisabled)
        return app_theme::withAlpha(c.surface, 100);
    return _hovered ? c.primary : c.surfaceBright;
}

QColor BorderedHoverButton::_getTextColor() const
{
    const ThemeColors& c = app_theme::colors();
    if (_isDisabled)
        return app_theme::withAlpha(c.onSurface, 100);
    return _hovered ? c.onPrimary : c.onSurface;
}

void BorderedHoverButton::setHovered(bool hovered)
{
    // An unchanged state returns early, so a repeated enter or leave neither refreshes the content
    // nor repaints.
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    refreshContent();
    update();
}

void BorderedHoverButton::_handleMouseEnter()
{
    // The check is on onPressed only, so a disabled button with an action still reports entry and
    // highlights its state, while its colours stay disabled.
    if (!_onPressed)
        return;
    if (_onHover)
        _onHover(true);
    setHovered(true);
}

void BorderedHoverButton::_handleMouseExit()
{
    if (!_onPressed)
        return;
    if (_onHover)
        _onHover(false);
    setHovered(false);
}

void BorderedHoverButton::_handleTap()
{
    // A disabled button ignores the tap completely, including the highlight reset below.
    if (_isDisabled || !_onPressed)
        return;
    _onPressed();
    // The highlight goes with the click, without a hover report; it comes
    // back at the next entry.
    setHovered(false);
}

void BorderedHoverButton::enterEvent(QEnterEvent* event)
{
    _handleMouseEnter();
    QWidget::enterEvent(event);
}

void BorderedHoverButton::leaveEvent(QEvent* event)
{
    _handleMouseExit();
    QWidget::leaveEvent(event);
}

void BorderedHoverButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A release counts as a tap only if it lands inside the widget, so dragging out before
    // releasing cancels the press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _handleTap();
    QWidget::mouseReleaseEvent(event);
}

void BorderedHoverButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1 px border on whole pixels inside the widget, so the edges
    // are not clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    p.fillPath(path, _getBackgroundColor());
    p.setPen(QPen(app_theme::withAlpha(app_theme::colors().onSurface, 100), 1));
    p.drawPath(path);
}
