#pragma once

#include <QWidget>

class QLabel;

// The body of a popup-menu row: an image in a 25 px box and a label that is
// emphasised while the pointer is over the row.
class HoverableItemContent : public QWidget {
    Q_OBJECT
public:
    HoverableItemContent(QWidget* image, const QString& label, QWidget* parent = nullptr);
    bool isHovered() const { return _hovered; }
    QLabel* labelWidget() const { return _label; }
    void setHovered(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    QLabel* _label;
    bool _hovered = false;
};
