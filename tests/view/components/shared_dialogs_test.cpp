// The shared dialogs open, answer and close as their callers rely on, and
// the two background notices never pile up.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

#include "view/ui_test_fixture.h"

#include "util/dprint.h"
#include "util/log_dlg.h"
#include "util/rich_text_alert_dlg.h"
#include "view/components/custom_filled_button.h"
#include "controller/settings_controller.h"

namespace {

// Returns the first QPushButton anywhere under the dialog whose text matches exactly, or nullptr;
// findChildren searches recursively, so buttons inside nested layouts are found too.
QPushButton* pushButton(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Same lookup for CustomFilledButton, which the message, choice and feature dialogs use in place
// of QPushButton.
CustomFilledButton* filledButton(QWidget* dialog, const QString& text)
{
    for (CustomFilledButton* b : dialog->findChildren<CustomFilledButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

class SharedDialogs : public UiTest {};

TEST_F(SharedDialogs, AlertRunsCallbackBeforeClosingAndNotOnOutsideClick)
{
    QWidget* page = makeMainPage();
    int calls = 0;
    bool visibleDuringCallback = false;
    // The callback records whether the dialog is still listed as open while it runs, proving the
    // alert calls it before closing rather than after.
    dlg_util::showAlertDialog(QStringLiteral("OK"), QStringLiteral("Saved"), page, QStringLiteral("Done"), [&] {
        ++calls;
        visibleDuringCallback = !openDialogs().isEmpty();
    });
    ASSERT_EQ(openDialogs().size(), 1);
    QTest::mouseClick(pushButton(openDialogs().first(), "OK"), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(visibleDuringCallback);
    EXPECT_TRUE(openDialogs().isEmpty());

    // A second alert dismissed by clicking outside does close (polled up to 2 s, since the close
    // may land later), yet calls stays at 1: only the button runs the callback.
    dlg_util::showAlertDialog(QStringLiteral("Close"), QStringLiteral("Hi"), page, QStringLiteral("T"), [&] { ++calls; });
    ASSERT_EQ(openDialogs().size(), 1);
    clickOutside(openDialogs().first());
    EXPECT_TRUE(QTest::qWaitFor([] { return openDialogs().isEmpty(); }, 2000));
    EXPECT_EQ(calls, 1);
}

TEST_F(SharedDialogs, MessageDialogNeedsTheMainPageAndClosesWithOk)
{
    // With no main page yet, the call throws runtime_error and leaves no dialog behind, so
    // makeMainPage must come first.
    EXPECT_THROW(dlg_util::showMessageDialog("T", "M"), std::runtime_error);
    EXPECT_TRUE(openDialogs().isEmpty());

    makeMainPage();
    dlg_util::showMessageDialog(QStringLiteral("Title"), QStringLiteral("Body text"));
    ASSERT_EQ(openDialogs().size(), 1);
    CustomDialog* dlg = openDialogs().first();
    EXPECT_NE(dlg->findChild<QLabel*>("brandedIcon"), nullptr);
    // A click outside does nothing to it.
    clickOutside(dlg);
    EXPECT_EQ(openDialogs().size(), 1);
    QTest::mouseClick(filledButton(dlg, "OK"), Qt::LeftButton);
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST_F(SharedDialogs, ChoiceDialogAnswersWithTheValueItClosedWith)
{
    EXPECT_THROW(dlg_util::showChoiceDialog("T", "M", {}), std::runtime_error);
    makeMainPage();

    struct Case {
        std::optional<bool> closeWith;
        bool expected;
    };
    // closeWith true answers true and false answers false; nullopt lets the button run its action
    // but keeps the dialog open, and the later reject answers false.
    for (const Case& c : {Case{true, true}, Case{false, false}, Case{std::nullopt, false}}) {
        int pressed = 0;
        // collect feeds the dialog's task into result; result->done turns true only once the task
        // has finished, which is why the closes below are polled.
        auto result = std::make_shared<TaskResult<bool>>();
        QList<ButtonAction> buttons{{QStringLiteral("Go"), [&] { ++pressed; }, c.closeWith}};
        collect(dlg_util::showChoiceDialog(QStringLiteral("Q"), QStringLiteral("Sure?"), buttons), result);
        ASSERT_EQ(openDialogs().size(), 1);
        CustomDialog* dlg = openDialogs().first();
        QTest::mouseClick(filledButton(dlg, "Go"), Qt::LeftButton);
        EXPECT_EQ(pressed, 1);
        if (!c.closeWith) {
            // The button only ran its action; the dialog stays until closed.
            EXPECT_FALSE(result->done);
            dlg->reject();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return result->done; }, 2000));
        EXPECT_EQ(result->value, c.expected);
    }
}

TEST_F(SharedDialogs, NetworkErrorShowsOnceForABurstAndAgainAfterClosing)
{
    QWidget* page = makeMainPage();
    // Two failures in a row open one dialog only, and it shows the first message;
    // isNetworkErrorDialogOpen stays true while that dialog is up.
    dlg_util::showNetworkErrorDialog(page, QStringLiteral("first failure"));
    dlg_util::showNetworkErrorDialog(page, QStringLiteral("second failure"));
    auto dialogs = openDialogs("networkErrorDialog");
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dlg_util::isNetworkErrorDialogOpen);
    bool firstShown = false;
    for (QLabel* l : dialogs.first()->findChildren<QLabel*>())
        firstShown |= l->text() == "first failure";
    EXPECT_TRUE(firstShown);

    // OK with the box unticked clears the open flag and leaves the showNetworkErrorDialog setting
    // on, so the next failure opens a fresh dialog.
    QTest::mouseClick(dialogs.first()->findChild<QPushButton*>("networkErrorOk"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return openDialogs().isEmpty(); }, 2000));
    EXPECT_FALSE(dlg_util::isNetworkErrorDialogOpen);
    EXPECT_TRUE(SettingsController::instance()->state().showNetworkErrorDialog);

    dlg_util::showNetworkErrorDialog(page, QStringLiteral("third"));
    EXPECT_EQ(openDialogs("networkErrorDialog").size(), 1);
}

TEST_F(SharedDialogs, TickedBoxTurnsTheNoticeOffOnlyThroughOk)
{
    QWidget* page = makeMainPage();
    dlg_util::showNetworkErrorDialog(page, QStringLiteral("boom"));
    // value(0) yields nullptr on an empty list rather than going out of range, so ASSERT_NE
    // reports a missing dialog cleanly.
    CustomDialog* dlg = openDialogs("networkErrorDialog").value(0);
    ASSERT_NE(dlg, nullptr);
    // Ticked, then dismissed by an outside click: the dialog closes but the setting stays on,
    // because the tick is saved only through OK.
    dlg->findChild<QCheckBox*>("dontShowAgain")->setChecked(true);
    clickOutside(dlg);
    ASSERT_TRUE(QTest::qWaitFor([] { return openDialogs().isEmpty(); }, 2000));
    EXPECT_FALSE(dlg_util::isNetworkErrorDialogOpen);
    EXPECT_TRUE(SettingsController::instance()->state().showNetworkErrorDialog);

    dlg_util::showNetworkErrorDialog(page, QStringLiteral("again"));
    dlg = openDialogs("networkErrorDialog").value(0);
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QCheckBox*>("dontShowAgain")->setChecked(true);
    // Ticked and closed with OK, the setting turns off, and from then on a failure opens nothing.
    QTest::mouseClick(dlg->findChild<QPushButton*>("networkErrorOk"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return openDialogs().isEmpty(); }, 2000));
    EXPECT_FALSE(SettingsController::instance()->state().showNetworkErrorDialog);

    dlg_util::showNetworkErrorDialog(page, QStringLiteral("silent"));
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST_F(SharedDialogs, TooManyOpenFilesIsSingleAndClosesOnlyWithOk)
{
    auto early = std::make_shared<TaskResult<bool>>();
    // With no main page the task finishes at once and no dialog is created.
    collectVoid(dlg_util::showTooManyOpenFilesDialog(), early);
    EXPECT_TRUE(early->done) << "dropped before the main page exists";
    EXPECT_TRUE(openDialogs().isEmpty());

    makeMainPage();
    auto first = std::make_shared<TaskResult<bool>>();
    // The first call's task stays pending while its dialog is up; a second call made meanwhile
    // finishes immediately and adds no dialog.
    collectVoid(dlg_util::showTooManyOpenFilesDialog(), first);
    auto second = std::make_shared<TaskResult<bool>>();
    collectVoid(dlg_util::showTooManyOpenFilesDialog(), second);
    EXPECT_TRUE(second->done);
    ASSERT_EQ(openDialogs("tooManyOpenFilesDialog").size(), 1);
    CustomDialog* dlg = openDialogs().first();
    EXPECT_TRUE(dlg->findChild<QTextBrowser*>("tooManyFilesText")->toPlainText().contains("View Setup Guide"));

    // Neither an outside click nor Escape closes this dialog; the first task stays pending until
    // OK is pressed, after which the open flag is cleared.
    clickOutside(dlg);
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_EQ(openDialogs().size(), 1);
    EXPECT_FALSE(first->done);
    QTest::mouseClick(pushButton(dlg, "OK"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done; }, 2000));
    EXPECT_FALSE(dlg_util::isTooManyOpenFilesDialogOpen);
}

TEST_F(SharedDialogs, LoadingDialogOpensAndHides)
{
    // The loading dialog needs the main page too and throws without it.
    EXPECT_THROW(dlg_util::showLoadingDialog(), std::runtime_error);
    QWidget* page = makeMainPage();
    dlg_util::showLoadingDialog();
    ASSERT_EQ(openDialogs("loadingDialog").size(), 1);
    // A background notice raised meanwhile is not what hiding closes.
    dlg_util::showNetworkErrorDialog(page, QStringLiteral("late"));
    dlg_util::hideLoadingDialog();
    EXPECT_TRUE(QTest::qWaitFor([] { return openDialogs("loadingDialog").isEmpty(); }, 2000));
    EXPECT_EQ(openDialogs("networkErrorDialog").size(), 1);
}

TEST_F(SharedDialogs, FeatureComingSoonIsAChoiceWithOk)
{
    QWidget* page = makeMainPage();
    dlg_util::showFeatureComingSoonDialog(page);
    ASSERT_EQ(openDialogs().size(), 1);
    CustomDialog* dlg = openDialogs().first();
    EXPECT_EQ(dlg->windowTitle(), "Feature Coming Soon");
    QTest::mouseClick(filledButton(dlg, "OK"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return openDialogs().isEmpty(); }, 2000));
}

TEST_F(SharedDialogs, LogViewShowsTheHistoryAndCloses)
{
    QWidget* page = makeMainPage();
    // The line is logged before the viewer opens and must still appear, so the view loads earlier
    // history, not only later lines.
    dprint::appLogInfo(QStringLiteral("line for the viewer"));
    log_dlg::openLogView(page);
    CustomDialog* dlg = openDialogs("applicationLogDialog").value(0);
    ASSERT_NE(dlg, nullptr);
    auto* text = dlg->findChild<QPlainTextEdit*>("appLogText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains("line for the viewer"));
    EXPECT_EQ(dlg->windowTitle(), "Application Log");
    QTest::mouseClick(pushButton(dlg, "Close"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return openDialogs().isEmpty(); }, 2000));
}

TEST_F(SharedDialogs, RichTextKeepsColoursAndLeavesPlainTextToTheDialog)
{
    AnsiParser parser(false);
    // The input holds an ANSI escape for red before "red <b>" and a reset after it; parse splits
    // the text into styled spans.
    parser.parse(QStringLiteral("plain \x1b[31mred <b>\x1b[0m end"));
    const QString html = rich_text_alert_dlg::spansToHtml(parser.spans());
    // The literal "<b>" becomes entities in the HTML, so span text can never turn into markup.
    EXPECT_TRUE(html.contains("&lt;b&gt;")) << "text is escaped, never markup";
    EXPECT_TRUE(html.contains("color:")) << html.toStdString();
    // A colour style must appear for the red span, and none of the output may be color:#000000.
    EXPECT_FALSE(html.contains("color:#000000"));

    QWidget* page = makeMainPage();
    rich_text_alert_dlg::showRichTextDialog(page, parser.spans());
    CustomDialog* dlg = openDialogs("richTextAlertDialog").value(0);
    ASSERT_NE(dlg, nullptr);
    // In the dialog the escapes are gone and "<b>" shows as text; an outside click closes this
    // dialog.
    EXPECT_TRUE(dlg->findChild<QTextBrowser*>("richText")->toPlainText().contains("plain red <b> end"));
    clickOutside(dlg);
    EXPECT_TRUE(QTest::qWaitFor([] { return openDialogs().isEmpty(); }, 2000));
}

}  // namespace
