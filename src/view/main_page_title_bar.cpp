#include "view/main_page_title_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

#include "l10n/app_localizations.h"
#include "model/app_theme.h"
#include "util/dlg_texts.h"
#include "view/main_page_resize_area.h"

namespace {
QToolButton* windowButton(const QString& glyph, const QString& name)
{
    auto* b = new QToolButton;
    b->setText(glyph);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(40, MainPageTitleBar::kHeight);
    b->setIconSize(QSize(16, 16));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
}  // namespace

MainPageTitleBar::MainPageTitleBar(bool isMainWindow, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      _title(new QLabel(QStringLiteral("Talvora"))),
      _minimize(windowButton(QStringLiteral("\u2013"), QStringLiteral("minimizeButton"))),
      _maximize(windowButton(QStringLiteral("\u25A1"), QStringLiteral("maximizeButton"))),
      _close(windowButton(QStringLiteral("\u2715"), QStringLiteral("closeButton")))
{
    setObjectName(QStringLiteral("mainPageTitleBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new MainPageResizeArea(Qt::TopEdge | Qt::LeftEdge, QSize(8, kHeight)));

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setFixedSize(24, 24);
    icon->setPixmap(dlg_texts::appIcon().pixmap(24, 24));
    row->addWidget(icon);
    row->addSpacing(8);
    _title->setObjectName(QStringLiteral("appTitle"));
    QFont f = _title->font();
    f.setWeight(QFont::DemiBold);
    _title->setFont(f);
    row->addWidget(_title);
    if (isMainWindow) {
        // Tells the main window apart from extra windows.
        _home = new QLabel;
        _home->setObjectName(QStringLiteral("homeIcon"));
        _home->setFixedSize(24, 24);
        _home->setAlignment(Qt::AlignCenter);
        _home->setToolTip(AppLocalizations::of().mainWindow());
        const QIcon home = QIcon::fromTheme(QStringLiteral("go-home"),
                                            QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon));
        _home->setPixmap(home.pixmap(18, 18));
        row->addSpacing(8);
        row->addWidget(_home);
    }
    row->addStretch(1);
    row->addWidget(_minimize);
    row->addWidget(_maximize);
    row->addWidget(_close);
    row->addWidget(new MainPageResizeArea(Qt::TopEdge | Qt::RightEdge, QSize(8, kHeight)));

    connect(_minimize, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(_maximize, &QToolButton::clicked, this, [this] { toggleMaximized(window()); });
    connect(_close, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    applyTheme();
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, &MainPageTitleBar::applyTheme);
}

QString MainPageTitleBar::title() const { return _title->text(); }

void MainPageTitleBar::toggleMaximized(QWidget* window)
{
    window->isMaximized() ? window->showNormal() : window->showMaximized();
}

void MainPageTitleBar::applyTheme()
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

void MainPageTitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), app_theme::colors().primary);
}

void MainPageTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
    }
    QWidget::mousePressEvent(event);
}

void MainPageTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        toggleMaximized(window());
    QWidget::mouseDoubleClickEvent(event);
}
