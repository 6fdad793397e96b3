#pragma once

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "model/global.h"
#include "support/temp_home.h"
#include "util/dlg_util.h"
#include "util/main_page_ref.h"
#include "util/provider.h"
#include "util/window.h"
#include "view/components/custom_dialog.h"

// A fresh private home, fresh process state and, on request, a shown main
// page that dialogs take as their context.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _home = std::make_unique<TempHome>();
        provider::resetAll();
        Global::resetForTests();
        window::resetHooks();
        dlg_util::isNetworkErrorDialogOpen = false;
        dlg_util::isTooManyOpenFilesDialogOpen = false;
    }

    void TearDown() override
    {
        main_page::publishGlobalRef(nullptr);
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parentWidget())
                windows << w;
        for (const QPointer<QWidget>& w : windows)
            delete w.data();
        window::setMainWindow(nullptr);
        provider::resetAll();
        _home.reset();
    }

    QWidget* makeMainPage()
    {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("testMainPage"));
        page->resize(1000, 800);
        page->move(0, 0);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page));
        main_page::publishGlobalRef(page);
        return page;
    }

    // The open shared dialogs, optionally only those with the object name.
    static QList<CustomDialog*> openDialogs(const QString& name = {})
    {
        QList<CustomDialog*> out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<CustomDialog*>(w);
            if (d && d->isVisible() && (name.isEmpty() || d->objectName() == name))
                out << d;
        }
        return out;
    }

    // A press beside the dialog. While a popup is open the system hands it
    // every press, also those outside it, which is what this replays.
    static void clickOutside(CustomDialog* dialog)
    {
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(-20, -20));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TempHome> _home;
};

// Runs a task to its end on the event loop and keeps what it gave.
template <class T>
struct TaskResult {
    std::optional<T> value;
    bool done = false;
    std::optional<std::string> error;
};

template <class T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<TaskResult<T>> out)
{
    try {
        out->value = co_await std::move(task);
    } catch (const std::exception& e) {
        out->error = e.what();
    }
    out->done = true;
}

inline QCoro::Task<void> collectVoid(QCoro::Task<void> task, std::shared_ptr<TaskResult<bool>> out)
{
    co_await std::move(task);
    out->done = true;
}
