#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// An icon button that cross-fades into a small outlined text button while the
// pointer is over it. One click calls onPressed once, on either face.
class CustomIconTextButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 35;
    static constexpr int kFadeMs = 200;

    CustomIconTextButton(const QIcon& icon, const QString& label, std::function<void()> onPressed,
                         QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }
    // 0 shows the icon face, 1 the text face.
    qreal fade() const { return _fade; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);
    QRect textFaceRect() const;

    QIcon _icon;
    QString _label;
    std::function<void()> _onPressed;
    bool _hovered = false;
    qreal _fade = 0;
    QVariantAnimation* _animation;
};
