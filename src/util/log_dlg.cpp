/*
 * Shows the logger's in-memory history as read-only monospace text, one formatted line per record,
 * scrolled to the end. openLogView puts a fixed 800 by 800 view into a plain dialog.
 */
#include "util/log_dlg.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "model/global.h"
#include "util/dlg_texts.h"
#include "util/dprint.h"
#include "view/components/custom_dialog.h"

AppLogView::AppLogView(QWidget* parent) : QWidget(parent), _text(new QPlainTextEdit(this))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _text->setReadOnly(true);
    _text->setObjectName(QStringLiteral("appLogText"));
    _text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    _text->setFont(mono);
    col->addWidget(_text);
    reload();
}

void AppLogView::reload()
{
    QStringList lines;
    const auto history = Global::logger().history();
    lines.reserve(history.size());
    for (const dprint::LogRecord& r : history) {
        // Each line is the time with milliseconds, the upper-cased level name in brackets, then
        // the message.
        lines << QStringLiteral("%1 [%2] %3")
                     .arg(r.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                          dprint::levelName(r.level).toUpper(), r.message);
    }
    _text->setPlainText(lines.join('\n'));
    // Scrolling after setPlainText brings the newest record into view. Each reload reads the whole
    // history again and replaces the text.
    _text->verticalScrollBar()->setValue(_text->verticalScrollBar()->maximum());
}

namespace log_dlg {

void openLogView(QObject* context)
{
    auto* view = new AppLogView;
    view->setFixedSize(800, 800);
    CustomDialog::showPlain(dlg_texts::applicationLog(), view, dlg_texts::close(), context,
                            QStringLiteral("applicationLogDialog"));
}

}  // namespace log_dlg
