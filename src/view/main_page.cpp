/*
 * Implements the page shell. The constructor creates its _MainPageState with the page as Qt parent
 * and starts it, the destructor disposes it, and paintEvent fills the background from the theme.
 */
#include "view/main_page.h"

#include <QPainter>

#include "model/app_theme.h"
#include "model/global.h"
#include "talvora.h"
#include "util/window.h"
#include "view/components/app_frame.h"
#include "view/main_page_state.h"
#include "view/tray.h"

MainPage::MainPage(QWidget* parent) : QWidget(parent), _state(nullptr)
{
    setObjectName(QStringLiteral("mainPage"));
    _state = new _MainPageState(this);
    _state->initState();
}

MainPage::~MainPage()
{
    _state->dispose();
}

MainPage* MainPage::install(Talvora& root)
{
    // Only the process whose window id is 0 installs the tray hook.
    if (Global::windowId() == 0)
        window::hooks().setupTray = [](QObject* context) { tray::setupTray(context); };
    auto* page = new MainPage;
    root.titleBar()->hide();
    root.setHomePage(page);
    return page;
}

void MainPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), app_theme::colors().background);
}
