/*
 * Keeps the main page in one function-local QPointer, which reads as null once the page is
 * destroyed.
 */
#include "util/main_page_ref.h"

namespace main_page {

namespace {
QPointer<QObject>& ref()
{
    static QPointer<QObject> page;
    return page;
}
}  // namespace

QObject* globalRef() { return ref().data(); }
void publishGlobalRef(QObject* mainPage) { ref() = mainPage; }
QObject* scaffoldContext() { return ref().data(); }

}  // namespace main_page
