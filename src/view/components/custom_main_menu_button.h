/*
 * Declares a widget that paints an icon and a label, overrides the enter, leave, press, release
 * and paint events, and keeps its icon, label, press callback and four optional colour overrides
 * next to hover and press flags.
 */
#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

// A button of a main-menu ribbon: an icon and a one-line label whose colours
// swap while the pointer is over it. Colours not given follow the theme.
class CustomMainMenuButton : public QWidget {
    Q_OBJECT
public:
    // The four colours as one set, the form in which resolvedColors reports them.
    struct Colors {
        QColor background;
        QColor overlay;
        QColor foreground;
        QColor hoverForeground;
    };

    // All four colour overrides and the parent default to empty, so a caller passes only the
    // colours it wants fixed.
    CustomMainMenuButton(const QIcon& icon, const QString& label, std::function<void()> onPressed, bool rotateIcon,
                         std::optional<QColor> backgroundColor = std::nullopt,
                         std::optional<QColor> overlayColor = std::nullopt,
                         std::optional<QColor> foregroundColor = std::nullopt,
                         std::optional<QColor> hoverForegroundColor = std::nullopt, QWidget* parent = nullptr);

    Colors resolvedColors() const;
    bool isHovered() const { return _hovered; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon _icon;
    QString _label;
    std::function<void()> _onPressed;
    bool _rotateIcon;
    // An empty optional means no override was given for that role.
    std::optional<QColor> _background, _overlay, _foreground, _hoverForeground;
    // Both flags start false with each new instance.
    bool _hovered = false;
    bool _pressed = false;
};
