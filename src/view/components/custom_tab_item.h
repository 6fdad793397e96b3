#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

#include <functional>

class QToolButton;

// One tab of a tab strip. The tabs beside the selected one get a curved foot
// against the base plate, and a thin divider separates unselected neighbours.
class CustomTabItem : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString label;
        int index = 0;
        int selectedIndex = 0;
        bool isSelected = false;
        bool showClose = false;
        std::function<void()> onTap;
        std::function<void()> onClose;
        int width = 0;  // negative: the tab is not drawn and takes no space
        QIcon icon;
    };

    // How a tab is drawn, worked out from its place in the strip.
    struct Shape {
        bool drawn = true;
        QColor baseColor;
        QColor faceColor;
        QColor labelColor;
        qreal bottomLeftRadius = 0;
        qreal bottomRightRadius = 0;
        bool divider = false;
    };
    static Shape shapeFor(int index, int selectedIndex, bool isSelected, int width);

    explicit CustomTabItem(Params params, QWidget* parent = nullptr);

    const Params& params() const { return _p; }
    Shape shape() const { return shapeFor(_p.index, _p.selectedIndex, _p.isSelected, _p.width); }
    QToolButton* closeButton() const { return _close; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Params _p;
    QToolButton* _close = nullptr;
};
