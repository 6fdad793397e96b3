#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "util/ansi_parser.h"

namespace rich_text_alert_dlg {
// HTML of the spans; a span without a colour of its own takes the text
// colour of the widget showing it.
QString spansToHtml(const QList<TextSpan>& spans);

// The "Notice" dialog with the coloured text; returns at once. A click
// outside closes it.
void showRichTextDialog(QObject* context, const QList<TextSpan>& spans);
}  // namespace rich_text_alert_dlg
