#include "view/components/app_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include "model/app_theme.h"
#include "util/dlg_texts.h"

namespace {
QToolButton* windowButton(const QString& glyph, const QString& name)
{
    auto* b = new QToolButton;
    b->setText(glyph);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(40, 30);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
}  // namespace

AppTitleBar::AppTitleBar(QWidget* parent)
    : QWidget(parent),
      _icon(new QLabel),
      _title(new QLabel),
      _minimize(windowButton(QStringLiteral("\u2013"), QStringLiteral("minimizeButton"))),
      _maximize(windowButton(QStringLiteral("\u25A1"), QStringLiteral("maximizeButton"))),
      _close(windowButton(QStringLiteral("\u2715"), QStringLiteral("closeButton")))
{
    setObjectName(QStringLiteral("appTitleBar"));
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(8);
    _icon->setPixmap(dlg_texts::appIcon().pixmap(20, 20));
    row->addWidget(_icon);
    _title->setObjectName(QStringLiteral("appTitle"));
    QFont f = _title->font();
    f.setWeight(QFont::DemiBold);
    _title->setFont(f);
    row->addWidget(_title, 1);
    row->addWidget(_minimize);
    row->addWidget(_maximize);
    row->addWidget(_close);
    connect(_minimize, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(_maximize, &QToolButton::clicked, this, [this] {
        window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
    });
    connect(_close, &QToolButton::clicked, this, [this] { window()->close(); });
    applyTheme();
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, &AppTitleBar::applyTheme);
}

void AppTitleBar::setTitle(const QString& title) { _title->setText(title); }
QString AppTitleBar::title() const { return _title->text(); }

void AppTitleBar::applyTheme()
{
    const ThemeColors& c = app_theme::colors();
    setStyleSheet(QStringLiteral("QLabel#appTitle { color: %1; }"
                                 "QToolButton { color: %1; border: none; background: transparent; }"
                                 "QToolButton:hover { background: %2; }"
                                 "QToolButton#closeButton:hover { background: %3; color: white; }")
                      .arg(app_theme::css(c.onPrimary), app_theme::css(app_theme::withAlpha(c.onPrimary, 50)),
                           app_theme::css(c.error)));
    update();
}

void AppTitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), app_theme::colors().primary);
}

void AppTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
    }
    QWidget::mousePressEvent(event);
}

void AppTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
    QWidget::mouseDoubleClickEvent(event);
}
