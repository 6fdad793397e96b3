#include "util/json_util.h"

namespace json_util {

QStringList extractJsonStrings(const QString& text)
{
    QStringList result;
    int depth = 0;
    qsizetype start = -1;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == u'\\')
                escaped = true;
            else if (ch == u'"')
                inString = false;
            continue;
        }
        if (ch == u'"' && depth > 0) {
            inString = true;
        } else if (ch == u'{') {
            if (depth == 0)
                start = i;
            ++depth;
        } else if (ch == u'}') {
            // A stray closing brace outside any object is ignored rather than
            // letting the depth go negative and lose the next object.
            if (depth == 0)
                continue;
            if (depth == 1)
                result.append(text.mid(start, i - start + 1));
            --depth;
        }
    }
    return result;
}

}  // namespace json_util
