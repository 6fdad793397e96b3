/*
 * Implements a fixed-width, clickable menu title that paints its background and a bold, centred,
 * elided label from the current theme colours. The selected state is fixed at construction, and
 * enter and leave events set the hover flag. Both feed backgroundColor and labelColor, which
 * paintEvent reads on each repaint. Any theme change calls update, so the next paint uses the new
 * colours.
 */
#include "view/components/custom_menu_item.h"

#include <QMouseEvent>
#include <QPainter>

#include "model/app_theme.h"

CustomMenuItem::CustomMenuItem(const QString& label, bool isSelected, std::function<void()> onTap, int width,
                               QWidget* parent)
    : QWidget(parent), _label(label), _isSelected(isSelected), _onTap(std::move(onTap))
{
    // A negative width is clamped to 0, e.g. -5 gives a zero-wide item.
    setFixedWidth(qMax(0, width));
    setMinimumHeight(32);
    setCursor(Qt::PointingHandCursor);
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, qOverload<>(&QWidget::update));
}

QColor CustomMenuItem::backgroundColor() const
{
    const ThemeColors& c = app_theme::colors();
    if (_isSelected)
        return c.surface;
    // Selection wins over hover; an unselected item shows primary, or surface at alpha 51 of 255
    // (about 20%) while hovered.
    return _hovered ? app_theme::withAlpha(c.surface, 51) : c.primary;
}

QColor CustomMenuItem::labelColor() const
{
    const ThemeColors& c = app_theme::colors();
    return _isSelected ? c.onSurface : app_theme::withAlpha(c.onPrimary, 200);
}

void CustomMenuItem::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CustomMenuItem::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void CustomMenuItem::mousePressEvent(QMouseEvent* event)
{
    // The tap fires on press, not on release, and only for the left button.
    if (event->button() == Qt::LeftButton && _onTap)
        _onTap();
    QWidget::mousePressEvent(event);
}

void CustomMenuItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
    QFont f = font();
    f.setPointSizeF(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(labelColor());
    // The 5 px left inset shifts the centred text slightly right, and elision is measured against
    // that narrower width.
    const QRect r = rect().adjusted(5, 0, 0, 0);
    p.drawText(r, Qt::AlignCenter, QFontMetrics(f).elidedText(_label, Qt::ElideRight, r.width()));
}
