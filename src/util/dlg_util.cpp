/*
 * Builds the shared dialogs on CustomDialog: alert, branded message and choice dialogs, the
 * network-error and too-many-open-files notices, and a stack of loading spinners. Dialogs parented
 * to the main window go through requireScaffold, which throws until the scaffold context exists.
 * Two process-wide flags keep a second network-error or file-limit dialog from opening while one
 * is shown; each flag is set before its dialog is built and cleared when the dialog's route
 * closes. Loading dialogs are kept in a list of guarded pointers, so hideLoadingDialog closes the
 * most recent spinner that still exists.
 */
#include "util/dlg_util.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

#include "model/app_theme.h"
#include "util/dlg_texts.h"
#include "util/main_page_ref.h"
#include "view/components/circular_progress_indicator.h"
#include "view/components/custom_dialog.h"
#include "view/components/custom_filled_button.h"

namespace dlg_util {

bool isNetworkErrorDialogOpen = false;
bool isTooManyOpenFilesDialogOpen = false;

namespace {

// The address the file-limit dialog links to; it is HTML-escaped when placed into the link's href.
const QString kSetupGuideUrl =
    QStringLiteral("https://talvora.app/support/howto/FAQ/increase-file-handle-limit-on-macos/");

// A function-local static list, created on first use. QPointer entries turn null when their dialog
// is destroyed, so stale entries can be skipped.
QList<QPointer<CustomDialog>>& loadingDialogs()
{
    static QList<QPointer<CustomDialog>> list;
    return list;
}

// Resolves the window that dialogs are parented to. The operation name only labels the error, for
// example "showMessageDialog: the main window is not built yet".
QWidget* requireScaffold(const char* operation)
{
    QObject* ctx = main_page::scaffoldContext();
    if (!ctx)
        throw std::runtime_error(std::string(operation) + ": the main window is not built yet");
    return CustomDialog::parentWindowFor(ctx);
}

QPushButton* textButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setObjectName(QStringLiteral("dialogTextButton"));
    return b;
}

QLabel* messageLabel(const QString& message)
{
    auto* label = new QLabel(message);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setObjectName(QStringLiteral("dialogMessage"));
    return label;
}

// Full-width white strip with the application icon and the title.
QWidget* brandedTitle(const QString& title)
{
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("brandedTitle"));
    strip->setAttribute(Qt::WA_StyledBackground);
    // The style sheet is scoped to this strip's object name, so the white background and black
    // label text stay out of the dialog body.
    strip->setStyleSheet(QStringLiteral("#brandedTitle { background: white; } #brandedTitle QLabel { color: black; }"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("brandedIcon"));
    icon->setPixmap(dlg_texts::appIcon().pixmap(30, 30));
    icon->setFixedSize(30, 30);
    row->addWidget(icon);
    auto* text = new QLabel(title);
    text->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = text->font();
    f.setPointSizeF(16);
    f.setWeight(QFont::Medium);
    text->setFont(f);
    row->addWidget(text, 1);
    return strip;
}

CustomDialog* brandedDialog(const QString& title, const QString& message, QWidget* parent)
{
    auto* dlg = new CustomDialog(brandedTitle(title), messageLabel(message), {}, CustomDialog::kDefaultVerticalPadding,
                                 parent);
    dlg->setSquareCorners(true);
    dlg->setWindowTitle(title);
    // Zero side and top margins let the title strip run edge to edge; the 16 px bottom margin
    // leaves room under the action row.
    dlg->layout()->setContentsMargins(0, 0, 0, 16);
    return dlg;
}

void addActionRow(CustomDialog* dlg, const QList<QWidget*>& buttons)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addStretch(1);
    for (QWidget* b : buttons)
        row->addWidget(b);
    // Assumes the dialog's layout is a QVBoxLayout. The row is appended below the message, and its
    // leading stretch pushes the buttons to the right.
    static_cast<QVBoxLayout*>(dlg->layout())->addLayout(row);
}

}  // namespace

void showAlertDialog(const QString& buttonText, const QString& message, QObject* context, const QString& title,
                     std::function<void()> onPressedCallback)
{
    CustomDialog::showPlain(title, messageLabel(message), buttonText, context, QStringLiteral("alertDialog"),
                            std::move(onPressedCallback));
}

void showMessageDialog(const QString& title, const QString& message)
{
    // Throws before anything is built when the main window is missing.
    QWidget* parent = requireScaffold("showMessageDialog");
    auto* dlg = brandedDialog(title, message, parent);
    auto* ok = new CustomFilledButton(dlg_texts::ok(), [dlg] { dlg->accept(); }, true);
    addActionRow(dlg, {ok});
    dlg->present();
}

namespace {
QCoro::Task<bool> runChoiceDialog(CustomDialog* dlg)
{
    // Any result other than Accepted, including a close made without a button, reads as false.
    const int code = co_await dlg->presentAndWait();
    co_return code == QDialog::Accepted;
}
}  // namespace

// Not a coroutine itself: the scaffold check and the widgets run at call time, so the exception
// reaches the caller directly rather than through the task.
QCoro::Task<bool> showChoiceDialog(const QString& title, const QString& message, QList<ButtonAction> buttons)
{
    QWidget* parent = requireScaffold("showChoiceDialog");
    auto* dlg = brandedDialog(title, message, parent);
    QList<QWidget*> widgets;
    for (ButtonAction& action : buttons) {
        widgets << new CustomFilledButton(
            action.label,
            [dlg, onPressed = std::move(action.onPressed), closeWith = action.closeWith] {
                // onPressed may close or delete the dialog, so the guarded pointer is checked
                // afterwards before done() is called.
                QPointer<CustomDialog> alive(dlg);
                if (onPressed)
                    onPressed();
                // A closeWith of true closes as Accepted and the task yields true; false closes as
                // Rejected and yields false; no value leaves the dialog open.
                if (alive && closeWith)
                    alive->done(*closeWith ? QDialog::Accepted : QDialog::Rejected);
            },
            true);
    }
    addActionRow(dlg, widgets);
    return runChoiceDialog(dlg);
}

void showNetworkErrorDialog(QObject* context, const QString& message)
{
    // The check and the flag come before any widget is built, so a burst of network errors shows a
    // single dialog.
    if (!dlg_texts::showNetworkErrorSetting() || isNetworkErrorDialogOpen)
        return;
    isNetworkErrorDialogOpen = true;

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(messageLabel(message));
    // A click on the text toggles the box, as a click on the box does.
    auto* dontShow = new QCheckBox(dlg_texts::dontShowMsgAgain());
    dontShow->setObjectName(QStringLiteral("dontShowAgain"));
    col->addWidget(dontShow);
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* ok = new QPushButton(dlg_texts::ok());
    ok->setObjectName(QStringLiteral("networkErrorOk"));
    ok->setDefault(true);
    auto* dlg = new CustomDialog(QStringLiteral("Network Error"), content, {ok}, CustomDialog::kDefaultVerticalPadding,
                                 CustomDialog::parentWindowFor(context));
    dlg->setObjectName(QStringLiteral("networkErrorDialog"));
    dlg->setWindowTitle(QStringLiteral("Network Error"));
    // Closing by a click outside skips the OK handler, so in that case the don't-show-again box
    // has no effect.
    dlg->setBarrierDismissible(true);
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, dontShow] {
        if (dontShow->isChecked())
            dlg_texts::turnOffNetworkErrorSetting();
        dlg->accept();
    });
    QObject::connect(dlg, &CustomDialog::routeClosed, [] { isNetworkErrorDialogOpen = false; });
    dlg->present();
}

QCoro::Task<void> showTooManyOpenFilesDialog()
{
    // Both early returns leave the flag untouched.
    QObject* ref = main_page::globalRef();
    if (!ref || isTooManyOpenFilesDialogOpen)
        co_return;
    isTooManyOpenFilesDialogOpen = true;

    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* warn = new QLabel;
    warn->setPixmap(title->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(28, 28));
    titleRow->addWidget(warn);
    titleRow->addWidget(CustomDialog::makeTitleLabel(QStringLiteral("Too many open files"), true), 1);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    auto* text = new QTextBrowser;
    text->setObjectName(QStringLiteral("tooManyFilesText"));
    // Link clicks go to the anchorClicked handler below; the browser does not navigate inside
    // itself.
    text->setOpenLinks(false);
    text->setFrameShape(QFrame::NoFrame);
    QFont f = text->font();
    f.setPointSizeF(15);
    text->setFont(f);
    text->setHtml(QStringLiteral("<p>Talvora couldn't continue because your system's file handle limit was reached."
                                 "<br></p><p>You can fix this by increasing the macOS file handle limit.<br></p>"
                                 "<p><a href=\"%1\" style=\"font-weight:bold\">&#x1F527; View Setup Guide</a></p>")
                      .arg(kSetupGuideUrl.toHtmlEscaped()));
    text->viewport()->setCursor(Qt::PointingHandCursor);
    text->setMinimumSize(460, 200);
    col->addWidget(text);
    auto* bar = new QLabel;
    bar->setObjectName(QStringLiteral("messageBar"));
    bar->setVisible(false);
    col->addWidget(bar);
    QObject::connect(text, &QTextBrowser::anchorClicked, bar, [bar](const QUrl& url) {
        // openUrl reports failure through its return value; the message bar, hidden until then,
        // shows the address.
        if (!QDesktopServices::openUrl(url)) {
            // The dialog stays open; the user can still copy the address.
            bar->setText(QStringLiteral("Could not launch ") + url.toString());
            bar->setVisible(true);
        }
    });

    auto* ok = textButton(QStringLiteral("OK"));
    auto* dlg = new CustomDialog(title, content, {ok}, CustomDialog::kDefaultVerticalPadding,
                                 CustomDialog::parentWindowFor(ref));
    dlg->setObjectName(QStringLiteral("tooManyOpenFilesDialog"));
    dlg->setWindowTitle(QStringLiteral("Too many open files"));
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(dlg, &CustomDialog::routeClosed, [] { isTooManyOpenFilesDialogOpen = false; });
    co_await dlg->presentAndWait();
}

void showLoadingDialog()
{
    QWidget* parent = requireScaffold("showLoadingDialog");
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->addWidget(new CircularProgressIndicator);
    // No title widget, only the spinner, with 10 as vertical padding; the dialog is recorded in
    // the list before it is shown.
    auto* dlg = new CustomDialog(static_cast<QWidget*>(nullptr), holder, {}, 10, parent);
    dlg->setObjectName(QStringLiteral("loadingDialog"));
    loadingDialogs().append(dlg);
    dlg->present();
}

void hideLoadingDialog()
{
    // Called only for its exception; the window it returns is not needed.
    requireScaffold("hideLoadingDialog");
    // Close the latest loading dialog rather than whatever is on top: a
    // background notice raised meanwhile must not take the spinner's place.
    auto& list = loadingDialogs();
    // Example: with spinners A then B opened and B already destroyed, the null B is discarded and
    // A is accepted. An empty list does nothing.
    while (!list.isEmpty()) {
        QPointer<CustomDialog> dlg = list.takeLast();
        if (dlg) {
            dlg->accept();
            return;
        }
    }
}

// The context is unused. The dialog goes to the main window, and the call throws as
// showChoiceDialog does when that window is not built.
void showFeatureComingSoonDialog(QObject* /*context*/)
{
    // Fire and forget: the dialog closes itself through its button.
    [](QCoro::Task<bool> task) -> QCoro::Task<void> { co_await std::move(task); }(
        showChoiceDialog(dlg_texts::featureComing(), dlg_texts::featureComingDescription(),
                         {ButtonAction{dlg_texts::ok(), {}, true}}));
}

}  // namespace dlg_util
