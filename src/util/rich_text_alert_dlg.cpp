/*
 * Renders ANSI-parsed text spans as HTML and shows them in a plain notice dialog.
 * showRichTextDialog builds a browser widget and fills it with the markup from spansToHtml.
 */
#include "util/rich_text_alert_dlg.h"

#include <QTextBrowser>

#include "util/dlg_texts.h"
#include "view/components/custom_dialog.h"

namespace rich_text_alert_dlg {

namespace {
// A fully transparent colour counts as none, the same as an invalid one.
bool isPlain(const QColor& c) { return !c.isValid() || c.alpha() == 0; }
}  // namespace

QString spansToHtml(const QList<TextSpan>& spans)
{
    QString html;
    for (const TextSpan& span : spans) {
        // Escaping comes before the "<br>" insertion so the tag itself stays markup; a red span
        // "a<b" becomes <span style="color:#ff0000">a&lt;b</span>.
        QString text = span.text.toHtmlEscaped();
        text.replace('\n', QStringLiteral("<br>"));
        QStringList style;
        // The parser starts with black text: taken literally it would vanish
        // on a dark dialog, so black counts as "no colour of its own".
        if (!isPlain(span.foreground) && span.foreground != AnsiParser::black)
            style << QStringLiteral("color:%1").arg(span.foreground.name(QColor::HexRgb));
        if (!isPlain(span.background))
            style << QStringLiteral("background-color:%1").arg(span.background.name(QColor::HexRgb));
        if (style.isEmpty())
            html += text;
        else
            html += QStringLiteral("<span style=\"%1\">%2</span>").arg(style.join(';'), text);
    }
    return QStringLiteral("<div style=\"white-space:pre-wrap\">%1</div>").arg(html);
}

void showRichTextDialog(QObject* context, const QList<TextSpan>& spans)
{
    auto* text = new QTextBrowser;
    text->setObjectName(QStringLiteral("richText"));
    text->setFrameShape(QFrame::NoFrame);
    // Clicked links are not followed inside the browser.
    text->setOpenLinks(false);
    text->setHtml(spansToHtml(spans));
    text->setMinimumSize(480, 160);
    CustomDialog::showPlain(dlg_texts::notice(), text, dlg_texts::ok(), context, QStringLiteral("richTextAlertDialog"));
}

}  // namespace rich_text_alert_dlg
