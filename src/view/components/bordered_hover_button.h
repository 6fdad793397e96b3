#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

// The bordered hover button behind CustomContainerIconButton and
// CustomIconButton. Hover reports depend on onPressed alone: a button without
// an action neither highlights nor reports, a disabled one with an action
// still reports entry and exit but keeps its disabled colours.
class BorderedHoverButton : public QWidget {
    Q_OBJECT
public:
    bool isHovered() const { return _hovered; }
    bool isDisabledButton() const { return _isDisabled; }

    QColor _getBackgroundColor() const;
    QColor _getTextColor() const;

    void _handleMouseEnter();
    void _handleMouseExit();
    void _handleTap();

protected:
    BorderedHoverButton(bool isDisabled, std::function<void()> onPressed, std::function<void(bool)> onHover,
                        QWidget* parent);
    QHBoxLayout* row() const { return _row; }
    // Re-colours the content after a change of state or theme.
    virtual void refreshContent() = 0;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);

    bool _isDisabled;
    std::function<void()> _onPressed;
    std::function<void(bool)> _onHover;
    bool _hovered = false;
    QHBoxLayout* _row;
};
