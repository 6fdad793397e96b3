/*
 * Turns rclone filter globs into regular expressions and decides whether a path is excluded by
 * them. addRule reads a line's sign and compiles its glob through globToRegExp, which uses
 * globToPattern. It then derives plain-text shortcuts with addShortcuts from the same adjusted
 * glob and appends the FilterRule to rules. shouldExclude normalises a path with relativePath and
 * tries the rules in order. A glob that fails to convert throws FilterFormatError before its rule
 * is stored.
 */
#include "util/rclone_filter.h"

#include <QDir>

#include <algorithm>

namespace {

QString adjustedGlob(const QString& glob, bool* rooted)
{
    QString rest = glob;
    *rooted = rest.startsWith(QLatin1Char('/'));
    if (*rooted)
        rest.remove(0, 1);
    if (rest.endsWith(QLatin1Char('/')))
        rest += QStringLiteral("**");
    return rest;
}

// The plain text a glob demands of every path it matches (see FilterRule).
// The glob is read as globToPattern reads it; anything that is not a plain
// character (wildcards, classes, escapes, brace groups) ends a run of plain
// text. Globs with a {{regular expression}} get no shortcuts.
void addShortcuts(FilterRule& rule, const QString& glob, bool rooted)
{
    if (glob.contains(QStringLiteral("{{")))
        return;
    static const QString special = QStringLiteral("*?[]{}\\");
    // A maximal stretch of plain characters and its index in the glob; the index tells whether a
    // run touches the glob's start, its end or the final brace group.
    struct Run {
        qsizetype start;
        QString text;
    };
    QList<Run> runs;
    QString run;
    qsizetype runStart = 0;
    const auto endRun = [&] {
        if (!run.isEmpty())
            runs.append({runStart, run});
        run.clear();
    };
    // The plain alternatives of a brace group that ends the glob.
    QStringList finalAlternatives;
    bool startsPlain = true;
    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob.at(i);
        if (!special.contains(c)) {
            if (run.isEmpty())
                runStart = i;
            run += c;
            continue;
        }
        endRun();
        if (i == 0)
            startsPlain = false;
        if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            // Skips to the "]" that closes this class, counting nested "[" as globToPattern does,
            // so "[[:digit:]]" is passed over whole.
            int depth = 1;
            while (depth > 0 && ++i < glob.size()) {
                if (glob.at(i) == QLatin1Char('['))
                    ++depth;
                else if (glob.at(i) == QLatin1Char(']'))
                    --depth;
            }
        } else if (c == QLatin1Char('{')) {
            const qsizetype close = glob.indexOf(QLatin1Char('}'), i);
            if (close < 0)
                return;
            const QString inside = glob.mid(i + 1, close - i - 1);
            // An escape or a class may hide a "}" that does not close the
            // group; such rare globs are left to the expression alone.
            if (inside.contains(QLatin1Char('\\')) || inside.contains(QLatin1Char('[')))
                return;
            // Only a group that is the glob's last character can give suffixes, and only when
            // every alternative is plain: "*.{jpg,png}" gives finalAlternatives ["jpg", "png"].
            if (close == glob.size() - 1) {
                bool plain = true;
                for (const QChar x : inside)
                    plain = plain && !special.contains(x);
                if (plain)
                    finalAlternatives = inside.split(QLatin1Char(','));
            }
            i = close;
        }
    }
    endRun();

    // A literal prefix needs a rooted glob whose first run starts at index 0; it is stored with
    // the "/" that relativePath puts on every path, so "/docs/a*" gives "/docs/a".
    if (rooted && startsPlain && !runs.isEmpty() && runs.first().start == 0)
        rule.literalPrefix = QLatin1Char('/') + runs.first().text;

    const bool endsPlain = !runs.isEmpty() && runs.last().start + runs.last().text.size() == glob.size();
    QString before;  // plain text right before a final brace group
    // For "*.{jpg,png}" the run "." ends at index 2, where the "{" stands, so it is prefixed to
    // each alternative, giving suffixes ".jpg" and ".png".
    if (!finalAlternatives.isEmpty() && !runs.isEmpty()
        && runs.last().start + runs.last().text.size() == glob.lastIndexOf(QLatin1Char('{')))
        before = runs.last().text;
    if (endsPlain) {
        rule.literalSuffixes = QStringList{runs.last().text};
    } else if (!finalAlternatives.isEmpty()
               && std::none_of(finalAlternatives.begin(), finalAlternatives.end(),
                               [](const QString& a) { return a.isEmpty(); })) {
        for (const QString& alternative : finalAlternatives)
            rule.literalSuffixes << before + alternative;
    }

    // "*" followed only by plain text without "/" (or a final plain brace
    // group): its expression asks for exactly one of those endings.
    if (!rooted && !rule.literalSuffixes.isEmpty() && glob.startsWith(QLatin1Char('*'))
        && !glob.startsWith(QStringLiteral("**")) && !glob.contains(QLatin1Char('/'))) {
        // For "*.txt" the tail ".txt" holds no special character, so suffixDecides becomes true;
        // for "*.{jpg,png}" the tail is cut at its "{" to ".", with the same result; "*a?b" stays
        // false because of "?".
        QString tail = glob.mid(1);
        if (!endsPlain)
            tail.truncate(tail.lastIndexOf(QLatin1Char('{')));
        rule.suffixDecides = std::none_of(tail.begin(), tail.end(), [](QChar x) { return special.contains(x); });
    }

    // The longest run wins, the first one on a tie; in "/docs/a*b" that is "docs/a", which is then
    // cleared because the literal prefix already holds it.
    for (const Run& r : runs) {
        if (r.text.size() > rule.requiredText.size())
            rule.requiredText = r.text;
    }
    // Already checked more cheaply.
    if (rule.suffixDecides || rule.requiredText.size() < 2 || rule.literalSuffixes.contains(rule.requiredText)
        || QStringView(rule.literalPrefix).mid(1) == rule.requiredText)
        rule.requiredText.clear();
    rule.requiredMatcher.setPattern(rule.requiredText);
}

// Being noreturn lets callers use fail where control must stop, as in the "]" case of
// globToPattern, which has no break.
[[noreturn]] void fail(const QString& message)
{
    throw FilterFormatError(message.toStdString());
}

// ".*" not preceded by a backslash becomes "[^/]*": inside {{ }} a star
// must not cross folders.
QString restrictDotStar(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('.') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('*')
            && (i == 0 || text.at(i - 1) != QLatin1Char('\\'))) {
            out += QStringLiteral("[^/]*");
            ++i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

}  // namespace

// One left-to-right pass: stars are counted and flushed as a unit, depth tracks an open class,
// inBraces an open group, and inExpression with expressionEnd a "{{regex}}" part. "*.txt" becomes
// "(^|/)[^/]*\.txt$".
QString RcloneFilter::globToPattern(const QString& original)
{
    bool rooted = false;
    const QString glob = adjustedGlob(original, &rooted);
    QString re = rooted ? QStringLiteral("^/") : QStringLiteral("(^|/)");

    int stars = 0;
    int depth = 0;
    bool inBraces = false;
    bool escapedNext = false;
    bool inExpression = false;
    bool expressionEnd = false;

    // One star stays within a folder and two cross folders. The count is flushed when another
    // character arrives and at the end, so "a***" fails.
    const auto flushStars = [&] {
        if (stars == 1)
            re += QStringLiteral("[^/]*");
        else if (stars == 2)
            re += QStringLiteral(".*");
        else if (stars > 2)
            fail(QStringLiteral("Too many stars in glob: ") + glob);
        stars = 0;
    };

    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob.at(i);
        if (escapedNext) {
            re += c;
            escapedNext = false;
            continue;
        }
        // A third "}" means the expression itself ended in "}". The ")" just written is swapped
        // back for that "}" plus ")", so "{{a{2}}}" yields "(a{2})".
        if (expressionEnd && c == QLatin1Char('}')) {
            re.chop(1);
            re += QStringLiteral("})");
            expressionEnd = false;
            continue;
        }
        if (inExpression) {
            // The first "}" of "}}" was already copied. The second chops it and closes the group
            // opened by the first "{", so "{{[0-9]+}}" yields "([0-9]+)".
            if (c == QLatin1Char('}') && i > 0 && glob.at(i - 1) == QLatin1Char('}')) {
                re = restrictDotStar(re);
                re.chop(1);
                re += QLatin1Char(')');
                inExpression = false;
                expressionEnd = true;
            } else {
                re += c;
            }
            continue;
        }
        expressionEnd = false;
        if (c != QLatin1Char('*') && stars > 0)
            flushStars();
        // Inside a class every character is copied unescaped; nested brackets are counted so
        // "[[:alpha:]]" closes on its last "]".
        if (depth > 0) {
            re += c;
            if (c == QLatin1Char('['))
                ++depth;
            else if (c == QLatin1Char(']'))
                --depth;
            continue;
        }
        switch (c.unicode()) {
        case '\\':
            if (i + 1 < glob.size() && QStringLiteral("dDsSwW").contains(glob.at(i + 1))) {
                re += QLatin1Char('\\');
                re += glob.at(i + 1);
                ++i;
            } else {
                re += QStringLiteral("\\\\");
                escapedNext = true;
            }
            break;
        case '*':
            ++stars;
            break;
        case '?':
            re += QStringLiteral("[^/]");
            break;
        case '[':
            re += QLatin1Char('[');
            depth = 1;
            break;
        case ']':
            fail(QStringLiteral("Mismatched ']' in glob ") + glob);
        case '{':
            // A "{" while a group is open is accepted only right after another "{". "{{" turns the
            // group already opened into the one holding the expression, and any other nesting
            // fails.
            if (inBraces) {
                if (i > 0 && glob.at(i - 1) == QLatin1Char('{')) {
                    inExpression = true;
                    inBraces = false;
                } else {
                    fail(QStringLiteral("Can't nest '{' '}' in glob ") + glob);
                }
            } else {
                re += QLatin1Char('(');
                inBraces = true;
            }
            break;
        case '}':
            if (!inBraces)
                fail(QStringLiteral("Mismatched '{' and '}' in glob ") + glob);
            re += QLatin1Char(')');
            inBraces = false;
            break;
        case ',':
            // A comma separates alternatives only inside braces; elsewhere it stays a literal
            // comma.
            re += inBraces ? QLatin1Char('|') : QLatin1Char(',');
            break;
        case '.':
        case '+':
        case '(':
        case ')':
        case '|':
        case '^':
        case '$':
        case '-':
            re += QLatin1Char('\\');
            re += c;
            break;
        default:
            re += c;
        }
    }
    flushStars();
    if (depth > 0)
        fail(QStringLiteral("Mismatched '[' and ']' in glob ") + glob);
    if (inBraces)
        fail(QStringLiteral("Mismatched '{' and '}' in glob ") + glob);
    if (inExpression)
        fail(QStringLiteral("Mismatched '{{' and '}}' in glob ") + glob);
    re += QLatin1Char('$');
    return re;
}

QRegularExpression RcloneFilter::globToRegExp(const QString& glob)
{
    const QString pattern = globToPattern(glob);
    // Errors that globToPattern does not catch, such as a broken {{regex}}, are reported together
    // with the generated pattern.
    QRegularExpression regex(pattern);
    if (!regex.isValid()) {
        fail(QStringLiteral("Bad glob pattern '") + glob + QStringLiteral("' (regexp '") + pattern
             + QStringLiteral("'): ") + regex.errorString());
    }
    regex.optimize();
    return regex;
}

void RcloneFilter::addRules(const QStringList& lines)
{
    for (const QString& line : lines)
        addRule(line);
}

void RcloneFilter::addRule(const QString& rawLine)
{
    // Blank and "#" lines are ignored, and spaces after the sign are dropped, so "- *.tmp" and
    // "-*.tmp" give the same exclude rule.
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return;
    FilterRule rule;
    if (line.startsWith(QLatin1Char('-'))) {
        rule.pattern = line.mid(1).trimmed();
        rule.include = false;
    } else if (line.startsWith(QLatin1Char('+'))) {
        rule.pattern = line.mid(1).trimmed();
        rule.include = true;
    } else {
        rule.pattern = line;
        rule.include = true;
    }
    // Conversion comes first, so a throwing glob is neither stored nor counted as an include.
    rule.regex = globToRegExp(rule.pattern);
    bool rooted = false;
    const QString glob = adjustedGlob(rule.pattern, &rooted);
    addShortcuts(rule, glob, rooted);
    rules << rule;
    if (rule.include)
        hasIncludeRules = true;
}

void RcloneFilter::clearRules()
{
    rules.clear();
    hasIncludeRules = false;
}

QString RcloneFilter::relativePath(const QString& fullPath, const QString& basePath)
{
    QString path = fullPath;
    // Base is removed as a plain string prefix, and a path equal to it becomes "/".
    // "/home/u/data/a\b.txt" with base "/home/u/data" gives "/a\b.txt", and the replacement below
    // turns that into "/a/b.txt".
    if (!basePath.isEmpty() && fullPath.startsWith(basePath)) {
        path = fullPath.mid(basePath.size());
        if (path.isEmpty())
            path = QStringLiteral("/");
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path = QDir::cleanPath(path);
    path.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return path;
}

bool RcloneFilter::shouldExclude(const QString& fullPath, const QString& basePath, bool isDir) const
{
    if (isDir)
        return false;
    const QString path = relativePath(fullPath, basePath);
    // First match decides. With "- *.tmp" then "+ *", "/a.tmp" is excluded and "/a.txt" kept; with
    // only include rules an unmatched path is excluded, and with no rules every file is kept.
    for (const FilterRule& rule : rules) {
        if (rule.matches(path))
            return !rule.include;
    }
    return hasIncludeRules;
}
