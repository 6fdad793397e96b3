/*
 * Paints a rounded dialog button from the live theme. A primary overlay lies over the fill,
 * lighter while hovered and stronger while held down, and focus adds an extra border. Clicks reach
 * onPressed only while the button is enabled.
 */
#include "view/components/custom_filled_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include "model/app_theme.h"

CustomFilledButton::CustomFilledButton(const QString& text, std::function<void()> onPressed, bool enabled,
                                       QWidget* parent)
    : QAbstractButton(parent), _onPressed(std::move(onPressed))
{
    setText(text);
    setEnabled(enabled);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (isEnabled() && _onPressed)
            _onPressed();
    });
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, qOverload<>(&QWidget::update));
}

QSize CustomFilledButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Adds 32 px of width and 16 px of height around the text. For example, 40 px of text at 17 px
    // height gives 72 x 36, and the size is never below 64 x 36.
    return {qMax(64, fm.horizontalAdvance(text()) + 32), qMax(36, fm.height() + 16)};
}

void CustomFilledButton::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CustomFilledButton::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CustomFilledButton::paintEvent(QPaintEvent*)
{
    const ThemeColors& c = app_theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.fillPath(path, c.surfaceBright);
    // A disabled button never shows the overlay. A pressed button uses alpha 90, which wins over
    // hover's 50.
    if (isEnabled() && (_hovered || isDown()))
        p.fillPath(path, app_theme::withAlpha(c.primary, isDown() ? 90 : 50));
    p.setPen(QPen(app_theme::withAlpha(c.onSurface, 128), 1));
    p.drawPath(path);
    if (hasFocus()) {
        // The focus border is drawn over the normal border, thicker and in primary, so it replaces
        // it visually.
        p.setPen(QPen(app_theme::withAlpha(c.primary, 200), 1.5));
        p.drawPath(path);
    }
    // Alpha 77 of 255, about 30 %, fades the label of a disabled button.
    p.setPen(isEnabled() ? c.onSurface : app_theme::withAlpha(c.onSurface, 77));
    p.drawText(rect(), Qt::AlignCenter, text());
}
