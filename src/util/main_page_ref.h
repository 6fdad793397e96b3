#pragma once

#include <QObject>
#include <QPointer>

// The main page publishes itself here when it starts and at every rebuild.
// Code outside the screens asks whether it exists (several background
// notices are skipped while it is absent) and uses it as the context of
// dialogs. It is a plain QObject here so that controllers need no widgets.
namespace main_page {

QObject* globalRef();
void publishGlobalRef(QObject* mainPage);
// The main window's dialog context; the same object as globalRef().
QObject* scaffoldContext();

}  // namespace main_page
