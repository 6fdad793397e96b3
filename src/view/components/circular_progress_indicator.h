#pragma once

#include <QWidget>

class QVariantAnimation;

// An endless spinning arc in the primary colour, for "please wait" moments.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* _animation;
    int _angle = 0;
};
