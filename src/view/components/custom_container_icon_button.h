#pragma once

#include <QIcon>

#include "view/components/bordered_hover_button.h"

class QLabel;

// A bordered hover button with a label and a 20 px icon, the icon first or last.
class CustomContainerIconButton : public BorderedHoverButton {
    Q_OBJECT
public:
    CustomContainerIconButton(bool isDisabled, std::function<void()> onPressed, const QString& label,
                              const QIcon& icon, std::function<void(bool)> onHover, bool iconFirst,
                              QWidget* parent = nullptr);
    QLabel* labelWidget() const { return _label; }

protected:
    void refreshContent() override;

private:
    QIcon _icon;
    QLabel* _label;
    QLabel* _iconLabel;
};
