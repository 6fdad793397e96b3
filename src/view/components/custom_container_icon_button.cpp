/*
 * Places a bold label and a 20 px icon in the base class's row, in the requested order. On every
 * refresh, both are recoloured with the base's current text colour.
 */
#include "view/components/custom_container_icon_button.h"

#include <QHBoxLayout>
#include <QLabel>

#include "model/app_theme.h"
#include "view/components/tinted_icon.h"

CustomContainerIconButton::CustomContainerIconButton(bool isDisabled, std::function<void()> onPressed,
                                                     const QString& label, const QIcon& icon,
                                                     std::function<void(bool)> onHover, bool iconFirst,
                                                     QWidget* parent)
    : BorderedHoverButton(isDisabled, std::move(onPressed), std::move(onHover), parent),
      _icon(icon),
      _label(new QLabel(label)),
      _iconLabel(new QLabel)
{
    QFont f = _label->font();
    f.setPointSizeF(13);
    f.setBold(true);
    _label->setFont(f);
    _iconLabel->setFixedSize(20, 20);
    if (iconFirst) {
        row()->addWidget(_iconLabel);
        row()->addWidget(_label);
    } else {
        row()->addWidget(_label);
        row()->addWidget(_iconLabel);
    }
    // The base class calls refreshContent() only on later hover or theme changes, so the first
    // colouring has to happen here, once this subclass is fully built.
    refreshContent();
}

void CustomContainerIconButton::refreshContent()
{
    const QColor color = _getTextColor();
    // A transparent background keeps the label from covering the rounded fill that the base class
    // paints.
    _label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(app_theme::css(color)));
    // The pixmap is rebuilt from the stored QIcon in the current colour each time, at the widget's
    // device pixel ratio.
    _iconLabel->setPixmap(tintedIcon(_icon, 20, color, devicePixelRatioF()));
}
