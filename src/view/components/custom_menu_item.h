#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// One title of the main menu strip. Its hovered flag starts clear with every
// new instance, as the owner rebuilds titles on each change.
class CustomMenuItem : public QWidget {
    Q_OBJECT
public:
    CustomMenuItem(const QString& label, bool isSelected, std::function<void()> onTap, int width,
                   QWidget* parent = nullptr);

    QColor backgroundColor() const;
    QColor labelColor() const;
    bool isHovered() const { return _hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    bool _isSelected;
    std::function<void()> _onTap;
    bool _hovered = false;
};
