/*
 * Cross-fades between an icon face and a small outlined text face. A 200 ms animation moves _fade
 * between 0 (icon) and 1 (text), and paintEvent draws each face at the opposite opacity, so both
 * show part-way during the fade. Each hover change restarts the animation from the current value.
 * A left release inside the widget triggers onPressed, whichever face is showing.
 */
#include "view/components/custom_icon_text_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "model/app_theme.h"
#include "view/components/tinted_icon.h"

namespace {
// sizeHint, textFaceRect and paintEvent all measure and draw with this one 12 pt font, so the
// sizes match the text.
QFont labelFont(QFont f)
{
    f.setPointSizeF(12);
    return f;
}
}  // namespace

CustomIconTextButton::CustomIconTextButton(const QIcon& icon, const QString& label, std::function<void()> onPressed,
                                           QWidget* parent)
    : QWidget(parent), _icon(icon), _label(label), _onPressed(std::move(onPressed)), _animation(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(label);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _animation->setDuration(kFadeMs);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _fade = v.toReal();
        update();
    });
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, qOverload<>(&QWidget::update));
}

QSize CustomIconTextButton::sizeHint() const
{
    const QFontMetrics fm(labelFont(font()));
    // The text face needs the label width plus 12 px of padding and 8 px of spare room. For
    // example, a 50 px label gives 70 px, and the width is never below the 35 px height.
    return {qMax(kHeight, fm.horizontalAdvance(_label) + 12 + 8), kHeight};
}

void CustomIconTextButton::setHovered(bool hovered)
{
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    // Restarting from the current _fade lets a reversal half-way through run back from there. For
    // example, leaving at 0.4 runs 0.4 to 0, with no jump to 1.
    _animation->stop();
    _animation->setStartValue(_fade);
    _animation->setEndValue(hovered ? 1.0 : 0.0);
    _animation->start();
}

void CustomIconTextButton::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void CustomIconTextButton::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void CustomIconTextButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onPressed)
        _onPressed();
    QWidget::mouseReleaseEvent(event);
}

QRect CustomIconTextButton::textFaceRect() const
{
    const QFontMetrics fm(labelFont(font()));
    // The box is as wide as the label plus 12 px of padding and 2 px for the border, clamped to
    // the widget. It is as tall as the font plus 4 px, and it is centred.
    const int w = qMin(width(), fm.horizontalAdvance(_label) + 12 + 2);
    const int h = fm.height() + 2 + 2;
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void CustomIconTextButton::paintEvent(QPaintEvent*)
{
    const ThemeColors& c = app_theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Each face is painted only while it is partly visible; at _fade 0 only the icon is drawn, at
    // 1 only the text.
    if (_fade < 1.0) {
        p.setOpacity(1.0 - _fade);
        const int size = 22;
        p.drawPixmap((width() - size) / 2, (height() - size) / 2, tintedIcon(_icon, size, c.iconColor, devicePixelRatioF()));
    }
    if (_fade > 0.0) {
        p.setOpacity(_fade);
        const QRect r = textFaceRect();
        QPainterPath path;
        path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.fillPath(path, c.onPrimary);
        p.setPen(QPen(c.onSurface, 1));
        p.drawPath(path);
        p.setFont(labelFont(font()));
        p.drawText(r, Qt::AlignCenter, _label);
    }
}
