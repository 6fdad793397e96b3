/*
 * Draws a ribbon button: a rounded box inset by kOuterMargin at top and bottom, with an icon,
 * optionally turned 90 degrees, and an elided label centred together in it. Colours that were not
 * given are worked out from the live theme on each paint, with separate defaults for dark and
 * light themes. Hover or a left press adds an overlay. A click needs both the press and the
 * release with the left button, and the release inside the widget.
 */
#include "view/components/custom_main_menu_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "model/app_theme.h"
#include "view/components/tinted_icon.h"

namespace {
// 10 px of space above and below keep the button inside a 52 px ribbon row.
constexpr int kOuterMargin = 10;
constexpr int kIconSize = 20;

QFont labelFont(QFont f)
{
    f.setPointSizeF(14);
    return f;
}
}  // namespace

CustomMainMenuButton::CustomMainMenuButton(const QIcon& icon, const QString& label, std::function<void()> onPressed,
                                           bool rotateIcon, std::optional<QColor> backgroundColor,
                                           std::optional<QColor> overlayColor, std::optional<QColor> foregroundColor,
                                           std::optional<QColor> hoverForegroundColor, QWidget* parent)
    : QWidget(parent),
      _icon(icon),
      _label(label),
      _onPressed(std::move(onPressed)),
      _rotateIcon(rotateIcon),
      _background(backgroundColor),
      _overlay(overlayColor),
      _foreground(foregroundColor),
      _hoverForeground(hoverForegroundColor)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(label);
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, qOverload<>(&QWidget::update));
}

CustomMainMenuButton::Colors CustomMainMenuButton::resolvedColors() const
{
    const ThemeColors& c = app_theme::colors();
    const bool dark = c.isDark();
    Colors r;
    // Each optional colour replaces only its own default, so callers can override any subset.
    r.background = _background.value_or(dark ? c.surfaceBright : app_theme::withAlpha(c.onSurface, 20));
    r.overlay = _overlay.value_or(app_theme::withAlpha(c.onSurface, dark ? 120 : 80));
    r.foreground = _foreground.value_or(dark ? c.onPrimary : c.onSecondary);
    r.hoverForeground = _hoverForeground.value_or(dark ? c.inverseOnSurface : c.onPrimary);
    return r;
}

QSize CustomMainMenuButton::sizeHint() const
{
    const QFontMetrics fm(labelFont(font()));
    // The width is 10 px of padding on each side, plus the icon, an 8 px gap and the label.
    const int w = 10 + kIconSize + 8 + fm.horizontalAdvance(_label) + 10;
    // For example, a 17 px font height gives max(20, 17) + 4 + 20 = 44 px.
    const int h = qMax(kIconSize, fm.height()) + 4 + 2 * kOuterMargin;
    return {w, h};
}

void CustomMainMenuButton::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CustomMainMenuButton::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void CustomMainMenuButton::mousePressEvent(QMouseEvent* event)
{
    // A press with any other button clears _pressed, so the release that follows is not counted as
    // a click.
    _pressed = event->button() == Qt::LeftButton;
    update();
    QWidget::mousePressEvent(event);
}

void CustomMainMenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The click is decided before _pressed is cleared; the state reset and repaint come before the
    // callback runs.
    const bool click = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    update();
    if (click && _onPressed)
        _onPressed();
    QWidget::mouseReleaseEvent(event);
}

void CustomMainMenuButton::paintEvent(QPaintEvent*)
{
    const Colors colors = resolvedColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0, kOuterMargin, 0, -kOuterMargin);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, colors.background);
    if (_hovered || _pressed)
        p.fillPath(path, colors.overlay);

    // Only hover changes the foreground colour; a press alone adds just the overlay.
    const QColor fg = _hovered ? colors.hoverForeground : colors.foreground;
    const QFont f = labelFont(font());
    const QFontMetrics fm(f);
    // This is the width left for the label after 20 px of padding, the icon and the gap. qMax
    // keeps it from going negative, so a very narrow button elides the label to nothing.
    const int available = int(box.width()) - 20 - kIconSize - 8;
    const QString text = fm.elidedText(_label, Qt::ElideRight, qMax(0, available));
    const int contentWidth = kIconSize + 8 + fm.horizontalAdvance(text);
    // The icon and label are centred as one group. For example, a 200 px box with 120 px of
    // content starts at x = 40.
    int x = int(box.left() + (box.width() - contentWidth) / 2);
    const int cy = int(box.center().y());

    QPixmap icon = tintedIcon(_icon, kIconSize, fg, devicePixelRatioF());
    p.save();
    // The painter moves to the icon's centre, so the optional 90 degree rotation turns the icon in
    // place.
    p.translate(x + kIconSize / 2.0, cy);
    if (_rotateIcon)
        p.rotate(90);
    p.drawPixmap(QRectF(-kIconSize / 2.0, -kIconSize / 2.0, kIconSize, kIconSize), icon, QRectF(icon.rect()));
    p.restore();
    x += kIconSize + 8;
    p.setFont(f);
    p.setPen(fg);
    // The text rectangle starts after the icon and gap and spans the box's full height, so
    // AlignCenter centres the label on the icon's row.
    p.drawText(QRect(x, int(box.top()), fm.horizontalAdvance(text) + 1, int(box.height())), Qt::AlignCenter, text);
}
