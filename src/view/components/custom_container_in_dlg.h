#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>

// A panel inside a dialog: a rounded box in the bright surface colour around
// one child, of a fixed width and height where given.
class CustomContainerInDlg : public QWidget {
    Q_OBJECT
public:
    CustomContainerInDlg(QWidget* child, std::optional<int> width = std::nullopt,
                         std::optional<int> height = std::nullopt, QMargins insets = {}, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _child;
};
