#pragma once

#include <QAbstractButton>

#include <functional>

// The dialog button (OK, Cancel, Save, Run ...): bright-surface fill, a thin
// on-surface border, primary overlay on hover and press. A disabled button
// shows its label faded and ignores clicks.
class CustomFilledButton : public QAbstractButton {
    Q_OBJECT
public:
    CustomFilledButton(const QString& text, std::function<void()> onPressed, bool enabled = true,
                       QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<void()> _onPressed;
    bool _hovered = false;
};
