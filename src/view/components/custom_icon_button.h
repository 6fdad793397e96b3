#pragma once

#include "view/components/bordered_hover_button.h"

class QLabel;

// A bordered hover button that shows the delete (trash can) icon.
class CustomIconButton : public BorderedHoverButton {
    Q_OBJECT
public:
    CustomIconButton(bool isDisabled, std::function<void()> onPressed, std::function<void(bool)> onHover,
                     QWidget* parent = nullptr);

protected:
    void refreshContent() override;

private:
    QLabel* _iconLabel;
};
