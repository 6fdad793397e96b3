/*
 * Draws a 270 degree arc in the primary colour. A looping animation turns it through a full circle
 * every 1200 ms and repaints it at each step.
 */
#include "view/components/circular_progress_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

#include "model/app_theme.h"

CircularProgressIndicator::CircularProgressIndicator(QWidget* parent)
    : QWidget(parent), _animation(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    _animation->setStartValue(0);
    _animation->setEndValue(360);
    _animation->setDuration(1200);
    // A loop count of -1 repeats the animation without end.
    _animation->setLoopCount(-1);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _angle = v.toInt();
        update();
    });
    _animation->start();
}

void CircularProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(app_theme::colors().primary, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    // QPainter angles are in sixteenths of a degree and run counter-clockwise, so negating the
    // angle turns the arc clockwise. For example, _angle 90 gives a start of -1440.
    p.drawArc(r, -_angle * 16, 270 * 16);
}
