/*
 * Implements a row that puts an optional image in a fixed 25 px box beside a stretching label. It
 * restyles the label when the hover flag or the theme changes. refresh is the only place that sets
 * the label's weight and colour, and it is called at construction, by setHovered on a real change,
 * and on each theme notification.
 */
#include "view/components/hoverable_item_content.h"

#include <QHBoxLayout>
#include <QLabel>

#include "model/app_theme.h"

HoverableItemContent::HoverableItemContent(QWidget* image, const QString& label, QWidget* parent)
    : QWidget(parent), _label(new QLabel(label))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* box = new QWidget;
    box->setFixedWidth(25);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    if (image)
        boxLayout->addWidget(image);
    row->addWidget(box);
    row->addWidget(_label, 1);
    refresh();
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, &HoverableItemContent::refresh);
}

void HoverableItemContent::setHovered(bool hovered)
{
    // An unchanged value returns early, so the label is not restyled again.
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    refresh();
}

void HoverableItemContent::refresh()
{
    const QColor onSurface = app_theme::colors().onSurface;
    QFont f = _label->font();
    // Hovered text gets medium weight and full onSurface; other text gets normal weight and
    // onSurface at alpha 150 of 255.
    f.setWeight(_hovered ? QFont::Medium : QFont::Normal);
    _label->setFont(f);
    _label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(app_theme::css(_hovered ? onSurface : app_theme::withAlpha(onSurface, 150))));
}

void HoverableItemContent::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void HoverableItemContent::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}
