/*
 * Puts the one child inside the given insets and fixes the width and height only where they are
 * given. It paints a rounded box in the bright surface colour behind the child and repaints
 * whenever the theme changes.
 */
#include "view/components/custom_container_in_dlg.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "model/app_theme.h"

CustomContainerInDlg::CustomContainerInDlg(QWidget* child, std::optional<int> width, std::optional<int> height,
                                           QMargins insets, QWidget* parent)
    : QWidget(parent), _child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(insets);
    // A null child leaves an empty, padded box.
    if (child)
        layout->addWidget(child);
    if (width)
        setFixedWidth(*width);
    if (height)
        setFixedHeight(*height);
    // qOverload selects the no-argument overload of QWidget::update.
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, qOverload<>(&QWidget::update));
}

void CustomContainerInDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, app_theme::colors().surfaceBright);
}
