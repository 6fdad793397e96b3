/*
 * Puts one 20 px trash icon in the base class's row and retints it with the base's text colour on
 * every refresh. This way hover, disabled and theme states all show in the icon.
 */
#include "view/components/custom_icon_button.h"

#include <QHBoxLayout>
#include <QLabel>

#include "util/dlg_texts.h"
#include "view/components/tinted_icon.h"

CustomIconButton::CustomIconButton(bool isDisabled, std::function<void()> onPressed,
                                   std::function<void(bool)> onHover, QWidget* parent)
    : BorderedHoverButton(isDisabled, std::move(onPressed), std::move(onHover), parent), _iconLabel(new QLabel)
{
    _iconLabel->setFixedSize(20, 20);
    row()->addWidget(_iconLabel);
    // The first tint comes from this call; the base class refreshes only on later changes.
    refreshContent();
}

void CustomIconButton::refreshContent()
{
    // The image is loaded again on each refresh and tinted in the current text colour at the
    // widget's device pixel ratio.
    _iconLabel->setPixmap(
        tintedIcon(dlg_texts::uiImage(QStringLiteral("trash.svg")), 20, _getTextColor(), devicePixelRatioF()));
}
