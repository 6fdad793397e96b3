/*
 * Draws the dashed, muted placeholder that stands where a screen is not built in yet, and makes
 * the three placeholders the default factories return. Each PlaceholderView keeps its colours in
 * step with the theme provider. The explorer panel placeholder also follows the shared remote list
 * and shows its load state or remote count as the detail line.
 */
#include "view/placeholders.h"

#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>

#include "controller/fetch_remote_list.h"
#include "model/app_theme.h"

PlaceholderView::PlaceholderView(const QString& screenName, QWidget* parent)
    : QWidget(parent), _screenName(screenName), _title(new QLabel), _detail(new QLabel)
{
    setObjectName(QStringLiteral("placeholder"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    // The stretches above and below centre the two labels vertically.
    column->addStretch(1);
    _title->setObjectName(QStringLiteral("placeholderTitle"));
    // Plain text format shows a screen name containing markup characters literally.
    _title->setTextFormat(Qt::PlainText);
    _title->setAlignment(Qt::AlignCenter);
    _title->setText(placeholders::unavailableText(screenName));
    column->addWidget(_title);
    _detail->setObjectName(QStringLiteral("placeholderDetail"));
    _detail->setTextFormat(Qt::PlainText);
    _detail->setAlignment(Qt::AlignCenter);
    // The detail line stays hidden until setDetail gets non-empty text.
    _detail->hide();
    column->addWidget(_detail);
    column->addStretch(1);
    applyTheme();
    // With this as context, the connection ends when the view is destroyed.
    connect(&app_theme::themeProvider(), &NotifierBase::changed, this, &PlaceholderView::applyTheme);
}

QString PlaceholderView::text() const { return _title->text(); }

QString PlaceholderView::detail() const { return _detail->text(); }

void PlaceholderView::setDetail(const QString& detail)
{
    _detail->setText(detail);
    // Empty text hides the line again instead of leaving a blank row.
    _detail->setVisible(!detail.isEmpty());
}

void PlaceholderView::applyTheme()
{
    const ThemeColors& c = app_theme::colors();
    // The text uses alpha 150 of 255 and the frame 90, so the frame is fainter than the text.
    const QString muted = app_theme::css(app_theme::withAlpha(c.onSurface, 150));
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    _detail->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    // update() is needed because paintEvent reads the theme colours at paint time.
    update();
}

void PlaceholderView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(app_theme::withAlpha(app_theme::colors().onSurface, 90));
    pen.setStyle(Qt::DashLine);
    pen.setWidthF(1.0);
    p.setPen(pen);
    // The 4.5 inset puts the 1-pixel line on pixel centres, so it stays crisp under antialiasing.
    // The corner radius is 6.
    p.drawRoundedRect(QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5), 6, 6);
}

namespace placeholders {

QString unavailableText(const QString& screenName)
{
    return screenName + QStringLiteral(" \u2014 not available yet");
}

QWidget* mainMenu()
{
    auto* view = new PlaceholderView(QStringLiteral("Main menu"));
    view->setObjectName(QStringLiteral("mainMenuPlaceholder"));
    // The fixed height of 44 keeps the menu placeholder from taking space meant for the panels.
    view->setFixedHeight(44);
    return view;
}

QWidget* explorerPanel(int panelIndex)
{
    auto* view = new PlaceholderView(QStringLiteral("Explorer panel"));
    // The index goes into the object name; for example, panel index 1 gives
    // "explorerPanelPlaceholder1".
    view->setObjectName(QStringLiteral("explorerPanelPlaceholder%1").arg(panelIndex));
    auto showCount = [view] {
        FetchRemoteList& list = FetchRemoteList::instance();
        switch (list.state()) {
        case RemoteListState::loading:
            view->setDetail(QStringLiteral("Loading the remotes of the selected connection\u2026"));
            return;
        case RemoteListState::error:
            view->setDetail(QStringLiteral("The remotes of the selected connection could not be read"));
            return;
        // The initial state clears the detail, which hides the line.
        case RemoteListState::initial:
            view->setDetail({});
            return;
        case RemoteListState::success:
            break;
        }
        const qsizetype n = list.remoteItemList().size();
        // Only a count of exactly 1 uses the singular; 0 gives "0 remotes…" and 3 gives "3
        // remotes…".
        view->setDetail(n == 1 ? QStringLiteral("1 remote on the selected connection")
                               : QStringLiteral("%1 remotes on the selected connection").arg(n));
    };
    // Because the view is the context object, the captured raw pointer is not used after the view
    // is destroyed.
    QObject::connect(&FetchRemoteList::instance(), &NotifierBase::changed, view, showCount);
    // The first call shows the current state before any change arrives.
    showCount();
    return view;
}

QWidget* jobsArea()
{
    auto* view = new PlaceholderView(QStringLiteral("Jobs area"));
    view->setObjectName(QStringLiteral("jobsAreaPlaceholder"));
    return view;
}

}  // namespace placeholders
