/*
 * Builds the title bar row: an 8-pixel resize corner at each end, then the application icon and
 * the bold application name. The main window also gets a home icon. A stretch then pushes the
 * minimise, maximise and close buttons, which the WindowTitleBar base provides, to the right.
 * Clicking the close button runs the onClose callback given to the constructor; that callback may
 * be empty.
 */
#include "view/main_page_title_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include "l10n/app_localizations.h"
#include "util/dlg_texts.h"
#include "view/main_page_resize_area.h"

MainPageTitleBar::MainPageTitleBar(bool isMainWindow, std::function<void()> onClose, QWidget* parent)
    : WindowTitleBar(kHeight, parent), _title(new QLabel(QStringLiteral("Talvora")))
{
    setObjectName(QStringLiteral("mainPageTitleBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    // Zero margins and spacing let the resize corners and buttons reach the very edges of the bar.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The grab area is 8 pixels wide and as tall as the bar. Its twin for the top-right corner
    // closes the row, so both upper corners resize the window.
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
    // In extra windows _home stays null, so homeIcon() returns nullptr there.
    if (isMainWindow) {
        // Tells the main window apart from extra windows.
        _home = new QLabel;
        _home->setObjectName(QStringLiteral("homeIcon"));
        _home->setFixedSize(24, 24);
        _home->setAlignment(Qt::AlignCenter);
        _home->setToolTip(AppLocalizations::of().mainWindow());
        // When the desktop theme has no "go-home" icon, the style's standard home icon is used.
        const QIcon home = QIcon::fromTheme(QStringLiteral("go-home"),
                                            QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon));
        _home->setPixmap(home.pixmap(18, 18));
        row->addSpacing(8);
        row->addWidget(_home);
    }
    // Stretch factor 1 takes all leftover width, keeping the window buttons at the right end.
    row->addStretch(1);
    row->addWidget(_minimize);
    row->addWidget(_maximize);
    row->addWidget(_close);
    row->addWidget(new MainPageResizeArea(Qt::TopEdge | Qt::RightEdge, QSize(8, kHeight)));

    // The lambda owns the moved callback. It is checked before each call because calling an empty
    // std::function would throw std::bad_function_call.
    connect(_close, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
}

// The text is set once at construction and nothing shown here changes it.
QString MainPageTitleBar::title() const { return _title->text(); }
