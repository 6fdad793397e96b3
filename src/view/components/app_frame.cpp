/*
 * Builds the title bar as one row holding the icon, the title and the window buttons from the base
 * class. The title text lives in its own label, which setTitle and title read and write.
 */
#include "view/components/app_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "util/dlg_texts.h"

AppTitleBar::AppTitleBar(QWidget* parent)
    : WindowTitleBar(30, parent), _icon(new QLabel), _title(new QLabel)
{
    setObjectName(QStringLiteral("appTitleBar"));
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(8);
    // The icon is drawn at 20 x 20 inside the fixed 36-pixel bar.
    _icon->setPixmap(dlg_texts::appIcon().pixmap(20, 20));
    row->addWidget(_icon);
    _title->setObjectName(QStringLiteral("appTitle"));
    QFont f = _title->font();
    f.setWeight(QFont::DemiBold);
    _title->setFont(f);
    // Stretch factor 1 lets the title take the spare width, which pushes the buttons to the right
    // edge.
    row->addWidget(_title, 1);
    row->addWidget(_minimize);
    row->addWidget(_maximize);
    row->addWidget(_close);
    // close() on the top-level window sends the normal close event instead of quitting.
    connect(_close, &QToolButton::clicked, this, [this] { window()->close(); });
}

void AppTitleBar::setTitle(const QString& title) { _title->setText(title); }
QString AppTitleBar::title() const { return _title->text(); }
