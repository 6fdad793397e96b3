/*
 * Implements a tab widget whose look comes from shapeFor, given its index, the selected index, its
 * own selected flag and its width. paintEvent fills a top-rounded base plate in the selected
 * colour, then lays the face over it. For the tabs next to the selected one, the face's bottom
 * corner facing it is cut by a curve, so the base colour shows there. The label is elided between
 * an optional 16 px icon and an optional close button that resizeEvent keeps pinned to the right.
 * A negative width gives a hidden, zero-sized tab.
 */
#include "view/components/custom_tab_item.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "model/app_theme.h"
#include "util/dlg_texts.h"

namespace {
constexpr int kHeight = 32;
constexpr qreal kTopRadius = 8;
constexpr qreal kFootRadius = 11;
constexpr int kPadding = 10;
constexpr int kCloseSize = 12;

// Traces the rectangle clockwise from the lower left with quadratic corners: both top corners use
// topRadius and each bottom corner its own radius. A radius of 0 collapses the curve onto the
// corner point, giving a square corner.
QPainterPath tabPath(const QRectF& r, qreal topRadius, qreal bottomLeft, qreal bottomRight)
{
    QPainterPath path;
    path.moveTo(r.left(), r.bottom() - bottomLeft);
    path.lineTo(r.left(), r.top() + topRadius);
    path.quadTo(r.topLeft(), QPointF(r.left() + topRadius, r.top()));
    path.lineTo(r.right() - topRadius, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + topRadius));
    path.lineTo(r.right(), r.bottom() - bottomRight);
    path.quadTo(r.bottomRight(), QPointF(r.right() - bottomRight, r.bottom()));
    path.lineTo(r.left() + bottomLeft, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bottomLeft));
    path.closeSubpath();
    return path;
}
}  // namespace

CustomTabItem::Shape CustomTabItem::shapeFor(int index, int selectedIndex, bool isSelected, int width)
{
    Shape s;
    // A negative width returns drawn=false with the colours left unset.
    if (width < 0) {
        s.drawn = false;
        return s;
    }
    const ThemeColors& c = app_theme::colors();
    // Dark themes swap the roles: there the selected tab uses secondary and the others primary,
    // while light themes use the reverse.
    const QColor selected = c.isDark() ? c.secondary : c.primary;
    const QColor unselected = c.isDark() ? c.primary : c.secondary;
    const QColor onSelected = c.isDark() ? c.onSecondary : c.onPrimary;
    const QColor onUnselected = c.isDark() ? c.onPrimary : c.onSecondary;
    s.baseColor = selected;
    s.faceColor = isSelected ? selected : unselected;
    s.labelColor = isSelected ? onSelected : onUnselected;
    // Feet go on the side facing the selected tab. With selectedIndex 2, tab 3 curves its
    // bottom-left corner and tab 1 its bottom-right; every other tab keeps square bottoms.
    s.bottomLeftRadius = index == selectedIndex + 1 ? kFootRadius : 0;
    s.bottomRightRadius = index == selectedIndex - 1 ? kFootRadius : 0;
    // A divider marks the left edge of every tab except the first, the selected one and the one
    // right after it. With selectedIndex 2, tabs 1 and 4 get one, and tabs 0, 2 and 3 do not.
    s.divider = index != 0 && index != selectedIndex && index != selectedIndex + 1;
    return s;
}

CustomTabItem::CustomTabItem(Params params, QWidget* parent) : QWidget(parent), _p(std::move(params))
{
    setObjectName(QStringLiteral("customTabItem"));
    // Returning early leaves a hidden tab with no cursor, tooltip, close button or theme
    // connection.
    if (_p.width < 0) {
        setFixedSize(0, 0);
        setVisible(false);
        return;
    }
    setFixedSize(_p.width, kHeight);
    setCursor(Qt::PointingHandCursor);
    setToolTip(_p.label);
    if (_p.showClose) {
        _close = new QToolButton(this);
        _close->setObjectName(QStringLiteral("tabCloseButton"));
        _close->setIcon(dlg_texts::uiImage(QStringLiteral("close.svg")));
        _close->setIconSize(QSize(kCloseSize, kCloseSize));
        _close->setFixedSize(kCloseSize, kCloseSize);
        _close->setAutoRaise(true);
        _close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
        connect(_close, &QToolButton::clicked, this, [this] {
            if (_p.onClose)
                _p.onClose();
        });
    }
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, qOverload<>(&QWidget::update));
}

QSize CustomTabItem::sizeHint() const { return _p.width < 0 ? QSize(0, 0) : QSize(_p.width, kHeight); }

void CustomTabItem::resizeEvent(QResizeEvent*)
{
    // The close button sits kPadding from the right edge and is centred vertically: on a 120 by 32
    // tab it lands at (98, 10).
    if (_close)
        _close->move(width() - kPadding - kCloseSize, (height() - kCloseSize) / 2);
}

void CustomTabItem::mousePressEvent(QMouseEvent* event)
{
    // The close button takes its own clicks, so these are tab clicks only.
    if (event->button() == Qt::LeftButton && _p.onTap)
        _p.onTap();
    QWidget::mousePressEvent(event);
}

void CustomTabItem::paintEvent(QPaintEvent*)
{
    const Shape s = shape();
    // Width 0 is checked as well, since a zero-wide tab has nothing to paint.
    if (!s.drawn || width() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // The base plate is filled first, so the corners the face leaves open show the base colour.
    p.fillPath(tabPath(r, kTopRadius, 0, 0), s.baseColor);
    p.fillPath(tabPath(r, kTopRadius, s.bottomLeftRadius, s.bottomRightRadius), s.faceColor);
    if (s.divider) {
        // Antialiasing is off for the divider so the 1 px line at x 0 stays crisp; it stops 4 px
        // short of the top and the bottom.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRect(0, 4, 1, height() - 8), app_theme::colors().surface);
        p.setRenderHint(QPainter::Antialiasing);
    }
    int x = kPadding;
    if (!_p.icon.isNull()) {
        const int size = 16;
        p.drawPixmap(x, (height() - size) / 2, _p.icon.pixmap(size, size));
        x += size + 3;
    }
    // Text stops kPadding short of the right edge, and 16 px earlier when there is a close button.
    // Width 120 with an icon and a close button gives text from 29 to 94, which is 65 px.
    const int right = width() - kPadding - (_close ? kCloseSize + 4 : 0);
    QFont f = font();
    f.setPointSizeF(12);
    p.setFont(f);
    p.setPen(s.labelColor);
    // qMax keeps a very narrow tab from getting a negative text width.
    const QRect textRect(x, 0, qMax(0, right - x), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(_p.label, Qt::ElideRight, textRect.width()));
}
