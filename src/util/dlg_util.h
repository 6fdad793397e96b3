#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// One button of dlg_util::showChoiceDialog. onPressed runs first; when
// closeWith holds a value the dialog then closes with it.
struct ButtonAction {
    QString label;
    std::function<void()> onPressed;
    std::optional<bool> closeWith;
};

// The shared dialogs every screen and the background services use. This
// header needs no widgets, so controllers may call it; the implementation
// shows real dialogs on the main window (the context of
// main_page::scaffoldContext()) or on the given context.
namespace dlg_util {

// Process-wide guards: true while such a dialog is open.
extern bool isNetworkErrorDialogOpen;
extern bool isTooManyOpenFilesDialogOpen;

// Returns at once. A click outside closes it without running the callback.
void showAlertDialog(const QString& buttonText, const QString& message, QObject* context,
                     const QString& title, std::function<void()> onPressedCallback = {});

// Returns at once. Throws std::runtime_error when the main page is not built.
void showMessageDialog(const QString& title, const QString& message);

// Completes when the dialog has closed: the value it closed with, false when
// none. Throws std::runtime_error when the main page is not built.
QCoro::Task<bool> showChoiceDialog(const QString& title, const QString& message,
                                   QList<ButtonAction> buttons);

// Returns at once; shows nothing when the setting is off or one is open.
void showNetworkErrorDialog(QObject* context, const QString& message);

// Completes when the dialog has closed, at once when none is shown.
QCoro::Task<void> showTooManyOpenFilesDialog();

void showLoadingDialog();
void hideLoadingDialog();
void showFeatureComingSoonDialog(QObject* context);

}  // namespace dlg_util
