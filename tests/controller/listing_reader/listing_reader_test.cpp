/*
 * Tests the streaming listing reader `file_listing_reader::readListing` against a document-tree
 * path. Every answer is read through `throughReader` and `throughDocument`, and `compare` requires
 * either the same failure text or items that are equal field by field. Hand-written cases, each
 * missing required member, each truncation and each one-byte change of a realistic answer drive
 * the reader, while the shared `RcloneDaemon` supplies real answers with odd file names. The
 * `ListingThroughReader` fixture then runs `file_item_provider::fetchChildFileItems` against the
 * daemon or an `HttpStub`. It checks that unreadable answers fail the attempt and are retried.
 * Both read paths share the single static `folder()` item, so the parents of all items are the
 * same pointer.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "controller/connection_controller.h"
#include "controller/provider/file_item_provider.h"
#include "controller/provider/file_listing_reader.h"
#include "model/json_field.h"
#include "support/http_stub.h"
#include "support/rclone_daemon.h"
#include "support/select_connection.h"
#include "util/main_page_ref.h"
#include "util/provider.h"

namespace {

using namespace std::chrono_literals;

// What reading an answer came to: the items, or the failure's text.
struct Outcome {
    // Empty whenever `error` is set, since both read paths drop anything collected so far on
    // failure.
    QList<FileItemPtr> items;
    // `nullopt` on success. Otherwise this is the exception's `what()` text or the document path's
    // message, and the two are compared verbatim.
    std::optional<QString> error;
};

// One static directory item is shared by every read, so items from both paths point at the same
// parent and `differences` can compare `parent` by pointer. Its `Remote` "data" is the remote
// every listed item ends up with.
FileItemPtr folder()
{
    static const FileItemPtr dir =
        std::make_shared<FileItem>(FileItem{.IsDir = true, .Path = "top/dir", .Remote = "data"});
    return dir;
}

// Only the reader's two exception types are turned into an `Outcome`. Any other exception escapes
// and fails the test.
Outcome throughReader(QByteArrayView answer)
{
    try {
        return {file_listing_reader::readListing(answer, folder()), std::nullopt};
    } catch (const file_listing_reader::MalformedAnswer& e) {
        return {{}, QString::fromUtf8(e.what())};
    } catch (const json_field::JsonTypeError& e) {
        return {{}, QString::fromUtf8(e.what())};
    }
}

// The way listings were read before: a document tree, then FileItem::fromJson
// per entry, with the texts the rc frame gave to an answer that did not decode.
Outcome throughDocument(const QByteArray& answer)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &parseError);
    // Qt's parse text gets the same prefix the reader uses, so a syntax error reads as, for
    // example, "Malformed JSON answer: illegal value" on both paths.
    if (parseError.error != QJsonParseError::NoError)
        return {{}, QStringLiteral("Malformed JSON answer: ") + parseError.errorString()};
    if (!doc.isObject())
        return {{}, QStringLiteral("The answer is not a JSON object")};
    // A missing key yields an undefined value, so a missing, null or map "list" all end in the
    // same type error.
    const QJsonValue list = doc.object().value(QLatin1StringView("list"));
    if (!list.isArray())
        return {{}, QStringLiteral("type error: \"list\" must be a list")};
    Outcome outcome;
    for (const QJsonValue& entry : list.toArray()) {
        // One non-object entry fails the whole listing, not just that entry.
        if (!entry.isObject())
            return {{}, QStringLiteral("type error: a \"list\" entry must be a map")};
        try {
            auto item = std::make_shared<FileItem>(FileItem::fromJson(entry.toObject()));
            // An absent or null ID falls back to the Path. For example, entry c of
            // `realisticAnswer` with "ID":null gets the ID "top/dir/c".
            if (!item->ID)
                item->ID = item->Path;
            // The folder's remote overwrites any "Remote" member of the entry, which is why entry
            // b's "other" ends up as "data".
            item->Remote = folder()->Remote;
            item->parent = folder();
            outcome.items.append(item);
        } catch (const json_field::JsonTypeError& e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    }
    return outcome;
}

// Field by field, code unit by code unit.
std::string differences(const FileItem& a, const FileItem& b)
{
    std::string out;
    // Appends one note per mismatching field, so two bad fields give, for example, "Size differs;
    // Hashes differs; ".
    const auto check = [&out](bool same, const char* field) {
        if (!same)
            out += std::string(field) + " differs; ";
    };
    check(a.ID == b.ID, "ID");
    check(a.IsDir == b.IsDir, "IsDir");
    check(a.MimeType == b.MimeType, "MimeType");
    check(a.ModTime == b.ModTime, "ModTime");
    check(a.Name == b.Name, "Name");
    check(a.Path == b.Path, "Path");
    check(a.Size == b.Size, "Size");
    check(a.Hashes == b.Hashes, "Hashes");
    check(a.Remote == b.Remote, "Remote");
    // Shared pointers compare by address, which holds here because both paths set `folder()`
    // itself.
    check(a.parent == b.parent, "parent");
    check(a.Dirty == b.Dirty, "Dirty");
    check(a.DisplayName == b.DisplayName, "DisplayName");
    check(a.remoteItem == b.remoteItem, "remoteItem");
    return out;
}

// Empty when both ways read the answer alike.
std::string compare(const QByteArray& answer)
{
    // Reports only the first disagreement it finds, checking in this order: the error texts, then
    // the item counts, then the earliest differing entry.
    const Outcome fast = throughReader(answer);
    const Outcome tree = throughDocument(answer);
    // Two `nullopt`s compare equal. `value_or("success")` only keeps the message readable when
    // just one side failed.
    if (fast.error != tree.error)
        return "reader: " + fast.error.value_or("success").toStdString()
            + " / document: " + tree.error.value_or("success").toStdString();
    if (fast.items.size() != tree.items.size())
        return "item counts differ";
    for (qsizetype i = 0; i < fast.items.size(); ++i) {
        const std::string diff = differences(*fast.items[i], *tree.items[i]);
        if (!diff.empty())
            return "entry " + std::to_string(i) + ": " + diff;
    }
    return {};
}

QString dump(const QByteArray& bytes)
{
    // Percent-encodes every byte except unreserved characters and the listed JSON punctuation.
    // Control, non-ASCII and invalid UTF-8 bytes then show as %XX in a failure message while the
    // JSON structure stays legible.
    return QString::fromLatin1(bytes.toPercentEncoding(" {}[]\":,.-+_/'"));
}

// One entry with every required member; `extra` is spliced in after them.
QByteArray answerWith(const QByteArray& extra)
{
    // Adjacent raw literals join into one entry. A non-empty `extra` must start with a comma, and
    // because it comes last, a repeated key in it overrides the member given here.
    return R"({"list":[{"Path":"top/dir/f","Name":"f","Size":3,"MimeType":"text/plain",)"
           R"("ModTime":"2024-05-01T10:11:12Z","IsDir":false)"
        + extra + "}]}";
}

// Like an rclone answer: indented, members in its order, unknown members,
// hashes, escapes, several MIME types.
QByteArray realisticAnswer()
{
    // There are three entries. The first holds hashes, an ID and nested unknown members. The
    // second is a directory with raw UTF-8, an escaped surrogate pair, its own Remote, Dirty and
    // DisplayName, and no ID. The third has a Size of 2^53 + 1, which a double cannot hold
    // exactly, and nulls for its optional members.
    return QByteArrayLiteral(
        "{\n\t\"list\": [\n"
        "\t\t{\n\t\t\t\"Path\": \"top/dir/a \\\"quoted\\\" name.txt\",\n\t\t\t\"Name\": \"a \\\"quoted\\\" name.txt\",\n"
        "\t\t\t\"Size\": 1234,\n\t\t\t\"MimeType\": \"text/plain; charset=utf-8\",\n"
        "\t\t\t\"ModTime\": \"2024-05-01T10:11:12.123456789+02:00\",\n\t\t\t\"IsDir\": false,\n"
        "\t\t\t\"Hashes\": {\"md5\": \"9dd4e461268c8034f5c8564e155c67a6\", \"sha1\": \"11f6ad8ec52a2984abaafd7c3b516503785c2072\"},\n"
        "\t\t\t\"ID\": \"id-1\", \"OrigID\": \"orig\", \"Tier\": \"hot\",\n"
        "\t\t\t\"Metadata\": {\"a\": [1, -2.5e3, true, null, {\"b\": \"\\u00e9\"}], \"c\": \"\"}\n\t\t},\n"
        "\t\t{\"Path\":\"top/dir/b\\\\slash \xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\",\"Name\":\"b\\\\slash \xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\","
        "\"Size\":0,\"MimeType\":\"inode/directory\",\"ModTime\":\"2023-01-01T00:00:00Z\",\"IsDir\":true,"
        "\"Dirty\":true,\"DisplayName\":\"Shown \\ud83d\\ude00\",\"Remote\":\"other\"},\n"
        "\t\t{\"Path\":\"top/dir/c\",\"Name\":\"c\",\"Size\":9007199254740993,\"MimeType\":\"text/plain; charset=utf-8\","
        "\"ModTime\":\"2022-02-02T02:02:02Z\",\"IsDir\":false,\"ID\":null,\"Hashes\":null,\"Dirty\":null}\n"
        "\t]\n}\n");
}

TEST(ListingReader, ReadsEveryMember)
{
    const Outcome outcome = throughReader(realisticAnswer());
    ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
    ASSERT_EQ(outcome.items.size(), 3);
    const FileItem& a = *outcome.items[0];
    EXPECT_EQ(a.Name, "a \"quoted\" name.txt");
    EXPECT_EQ(a.Path, "top/dir/a \"quoted\" name.txt");
    EXPECT_EQ(a.Size, 1234);
    EXPECT_FALSE(a.IsDir);
    EXPECT_EQ(a.ModTime, "2024-05-01T10:11:12.123456789+02:00");
    EXPECT_EQ(a.ID, "id-1");
    EXPECT_EQ(a.Hashes, (QHash<QString, QString>{{"md5", "9dd4e461268c8034f5c8564e155c67a6"},
                                                  {"sha1", "11f6ad8ec52a2984abaafd7c3b516503785c2072"}}));
    EXPECT_EQ(a.Remote, "data");
    // The parent is the shared `folder()` pointer, not a copy.
    EXPECT_EQ(a.parent, folder());
    EXPECT_FALSE(a.Dirty);
    // Entry a carries no DisplayName or Dirty member, so both stay unset.
    EXPECT_FALSE(a.DisplayName);

    const FileItem& b = *outcome.items[1];
    EXPECT_EQ(b.Name, QString::fromUtf8("b\\slash \xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"));
    EXPECT_TRUE(b.IsDir);
    EXPECT_TRUE(b.Dirty);
    EXPECT_EQ(b.DisplayName, QString::fromUtf8("Shown \xf0\x9f\x98\x80"));
    // The folder's remote replaces the answer's.
    EXPECT_EQ(b.Remote, "data");
    // Entry b has no ID member, so the reader falls back to its Path.
    EXPECT_EQ(b.ID, b.Path);
    EXPECT_FALSE(b.Hashes);

    const FileItem& c = *outcome.items[2];
    // Passes only if the reader keeps 9007199254740993 as an integer rather than rounding it
    // through a double.
    EXPECT_EQ(c.Size, 9007199254740993);
    EXPECT_EQ(c.ID, "top/dir/c");
    EXPECT_FALSE(c.Hashes);
    EXPECT_FALSE(c.Dirty);
    // Equal MIME types share one text.
    EXPECT_TRUE(a.MimeType.isSharedWith(c.MimeType));

    // Beyond the checks above, the document path must produce the same three items.
    EXPECT_EQ(compare(realisticAnswer()), "");
}

// One row of the table in `Cases`. When `check` is set, it inspects the last item read.
struct Case {
    const char* what;
    QByteArray answer;
    // The failure's text; empty for a success.
    QString error;
    std::function<void(const FileItem&)> check = {};
    // Read as through a document.
    bool asDocument = true;
};

// Builds the reader's type-error text. For example, `typeError("Size", "an integer")` gives: type
// error: "Size" must be an integer.
QString typeError(const char* key, const char* expected)
{
    return QStringLiteral("type error: \"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected));
}

QString malformed(const char* reason)
{
    return QStringLiteral("Malformed JSON answer: ") + QLatin1String(reason);
}

TEST(ListingReader, Cases)
{
    // `name` and `size` return checks that capture the expected value by copy, so each table row
    // keeps its own.
    const auto name = [](const QString& expected) {
        return [expected](const FileItem& item) { EXPECT_EQ(item.Name, expected); };
    };
    const auto size = [](qint64 expected) {
        return [expected](const FileItem& item) { EXPECT_EQ(item.Size, expected); };
    };
    // Rows that test a member go through `answerWith`, so the mistyped or duplicate member follows
    // the valid one and wins. Examples: "Size":"x" overrides "Size":3, and "Size":01 stops after
    // the 0, which leaves the 1 where a comma or } must follow. The depth rows count the outer
    // object, so 1 + 1024 levels fail and 1 + 1023 pass.
    const QList<Case> cases = {
        // Texts.
        {"escapes", answerWith(R"(,"Name":"q\"b\\s\/l\b\f\n\r\t")"), {}, name("q\"b\\s/l\b\f\n\r\t")},
        {"raw UTF-8", answerWith(",\"Name\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""), {},
         name(QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"))},
        {"\\u escapes", answerWith(R"(,"Name":"\u00e9\u20AC\ud83d\ude00")"), {},
         name(QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"))},
        {"lone surrogate kept", answerWith(R"(,"Name":"\ud800x")"), {}, name(QString(QChar(0xD800)) + "x")},
        {"unknown escape stands for itself", answerWith(R"(,"Name":"\q")"), {}, name("q")},
        {"escaped NUL", answerWith(R"(,"Name":"a\u0000b")"), {}, name(QString("a") + QChar(0) + "b")},
        {"escaped key", answerWith(R"(,"\u004Eame":"n")"), {}, name("n")},
        {"byte order mark before the answer", "\xEF\xBB\xBF" + answerWith(""), {}},
        // A document drops U+FEFF at the start of a text without escapes,
        // and with it a character of the file name.
        {"leading U+FEFF kept", answerWith(",\"Name\":\"\xEF\xBB\xBF" "bom\""), {},
         name(QString(QChar(0xFEFF)) + "bom"), false},
        {"invalid UTF-8", answerWith(",\"Name\":\"\xff\""), malformed("invalid UTF8 string")},
        {"overlong UTF-8", answerWith(",\"Name\":\"\xc0\xaf\""), malformed("invalid UTF8 string")},
        {"UTF-8 surrogate", answerWith(",\"Name\":\"\xed\xa0\x80\""), malformed("invalid UTF8 string")},
        {"short \\u escape", answerWith(R"(,"Name":"\u12")"), malformed("invalid escape sequence")},
        {"bad hex digit", answerWith(R"(,"Name":"\u12g4")"), malformed("invalid escape sequence")},
        // Unknown members, nested values included, are skipped.
        {"nested unknown members",
         answerWith(R"(,"Metadata":{"x":[[{"y":[true,false,null,-1.5e-3,"\"]"]}]],"z":{}},"Tier":"a")"), {}},
        // Optional members.
        {"optional members null", answerWith(R"(,"ID":null,"Remote":null,"DisplayName":null,"Hashes":null,"Dirty":null)"),
         {}, [](const FileItem& item) {
             // A null ID is treated like a missing one and falls back to the Path.
             EXPECT_EQ(item.ID, item.Path);
             EXPECT_FALSE(item.DisplayName);
             EXPECT_FALSE(item.Hashes);
             EXPECT_FALSE(item.Dirty);
         }},
        {"empty hashes", answerWith(R"(,"Hashes":{})"), {},
         [](const FileItem& item) { EXPECT_EQ(item.Hashes, (QHash<QString, QString>{})); }},
        {"hash not a text", answerWith(R"(,"Hashes":{"md5":1})"), typeError("Hashes", "a map of texts")},
        {"hashes not a map", answerWith(R"(,"Hashes":["x"])"), typeError("Hashes", "a map")},
        {"ID not a text", answerWith(R"(,"ID":1)"), typeError("ID", "a text")},
        {"Remote not a text", answerWith(R"(,"Remote":{})"), typeError("Remote", "a text")},
        {"DisplayName not a text", answerWith(R"(,"DisplayName":true)"), typeError("DisplayName", "a text")},
        {"Dirty not a bool", answerWith(R"(,"Dirty":"yes")"), typeError("Dirty", "a bool")},
        // Required members, mistyped.
        {"IsDir a text", answerWith(R"(,"IsDir":"false")"), typeError("IsDir", "a bool")},
        {"MimeType a number", answerWith(R"(,"MimeType":1)"), typeError("MimeType", "a text")},
        {"ModTime null", answerWith(R"(,"ModTime":null)"), typeError("ModTime", "a text")},
        {"Name a list", answerWith(R"(,"Name":[])"), typeError("Name", "a text")},
        {"Path a map", answerWith(R"(,"Path":{})"), typeError("Path", "a text")},
        {"Size a text", answerWith(R"(,"Size":"3")"), typeError("Size", "an integer")},
        // Sizes.
        {"Size with a fraction", answerWith(R"(,"Size":1.5)"), typeError("Size", "an integer")},
        {"Size as a whole real", answerWith(R"(,"Size":1.0)"), {}, size(1)},
        {"Size with an exponent", answerWith(R"(,"Size":2E+3)"), {}, size(2000)},
        {"Size negative zero", answerWith(R"(,"Size":-0)"), {}, size(0)},
        {"largest Size", answerWith(R"(,"Size":9223372036854775807)"), {}, size(9223372036854775807)},
        {"Size beyond 64 bits", answerWith(R"(,"Size":9223372036854775808)"), typeError("Size", "an integer")},
        {"Size too large for a real", answerWith(R"(,"Size":1e400)"), malformed("illegal number")},
        {"Size with a leading zero", answerWith(R"(,"Size":01)"), malformed("unterminated object")},
        // The last of duplicate keys wins, as in a document.
        {"duplicate member", answerWith(R"(,"Name":1,"Name":"second")"), {}, name("second")},
        {"duplicate member, last mistyped", answerWith(R"(,"Size":"x")"), typeError("Size", "an integer")},
        {"duplicate list", R"({"list":[1],"list":[]})", {}},
        // The answer's shape.
        {"empty list", R"({"list":[]})", {}},
        {"list missing", R"({"lists":[]})", QStringLiteral("type error: \"list\" must be a list")},
        {"list null", R"({"list":null})", QStringLiteral("type error: \"list\" must be a list")},
        {"list a map", R"({"list":{}})", QStringLiteral("type error: \"list\" must be a list")},
        {"entry not a map", R"({"list":[[]]})", QStringLiteral("type error: a \"list\" entry must be a map")},
        {"not an object", R"([{"list":[]}])", QStringLiteral("The answer is not a JSON object")},
        {"empty answer", "", malformed("illegal value")},
        {"a bare text", R"("list")", malformed("illegal value")},
        {"trailing garbage", R"({"list":[]} x)", malformed("garbage at the end of the document")},
        {"trailing NUL", QByteArray(R"({"list":[]})") + '\0', malformed("garbage at the end of the document")},
        {"trailing comma", R"({"list":[],})", malformed("object is missing after a comma")},
        {"missing comma", R"({"list":[{} {}]})", malformed("missing value separator")},
        {"missing colon", R"({"list" []})", malformed("missing name separator")},
        // A syntax error anywhere outranks an earlier type error.
        {"type error, then a syntax error", R"({"list":[{"IsDir":1}],"x":tru})", malformed("illegal value")},
        {"too deep", "{\"list\":[],\"x\":" + QByteArray(1024, '[') + QByteArray(1024, ']') + "}",
         malformed("too deeply nested document")},
        {"deep, within the limit", "{\"list\":[],\"x\":" + QByteArray(1023, '[') + QByteArray(1023, ']') + "}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = throughReader(c.answer);
        // `value_or(QString())` lets a success match a row whose expected error is empty.
        EXPECT_EQ(outcome.error.value_or(QString()), c.error);
        if (c.check && !outcome.error) {
            // A row with a check expects at least one item. The guard keeps `last()` from running
            // on an empty list.
            EXPECT_FALSE(outcome.items.isEmpty());
            if (!outcome.items.isEmpty())
                c.check(*outcome.items.last());
        }
        // Rows built with `asDocument` false skip the comparison because the document path reads
        // them differently.
        if (c.asDocument) {
            EXPECT_EQ(compare(c.answer), "");
        }
    }
}

TEST(ListingReader, EachRequiredMemberMissing)
{
    // Each pair is a required member and the type error its absence produces. A missing member
    // reads as a wrongly typed one, matching the document path, where a missing key is undefined.
    const QList<QPair<QByteArray, QString>> members = {
        {R"("IsDir":false)", typeError("IsDir", "a bool")},
        {R"("MimeType":"text/plain")", typeError("MimeType", "a text")},
        {R"("ModTime":"2024-05-01T10:11:12Z")", typeError("ModTime", "a text")},
        {R"("Name":"f")", typeError("Name", "a text")},
        {R"("Path":"top/dir/f")", typeError("Path", "a text")},
        {R"("Size":3)", typeError("Size", "an integer")},
    };
    // Builds one entry from every member but the one at `left`. For example, `left` = 0 gives an
    // entry without IsDir.
    for (qsizetype left = 0; left < members.size(); ++left) {
        QByteArrayList present;
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (i != left)
                present << members[i].first;
        }
        const QByteArray answer = R"({"list":[{)" + present.join(',') + "}]}";
        SCOPED_TRACE(answer.toStdString());
        EXPECT_EQ(throughReader(answer).error, members[left].second);
        EXPECT_EQ(compare(answer), "");
    }
}

TEST(ListingReader, EveryTruncationFails)
{
    // Trimming drops the final newline, so every proper prefix, from length 0 up to size - 1, is
    // incomplete. Untrimmed, the prefix without the newline would be a complete valid answer.
    const QByteArray answer = realisticAnswer().trimmed();
    for (qsizetype length = 0; length < answer.size(); ++length) {
        const QByteArray cut = answer.left(length);
        // A buffer of exactly this size, without QByteArray's terminator, so
        // that a sanitizer sees any read past the end.
        const auto exact = std::make_unique<char[]>(std::max<qsizetype>(length, 1));
        std::memcpy(exact.get(), cut.constData(), length);
        const Outcome outcome = throughReader(QByteArrayView(exact.get(), length));
        ASSERT_TRUE(outcome.error) << length;
        // Every truncation must be a syntax failure, never a type error or a partial listing.
        EXPECT_TRUE(outcome.error->startsWith("Malformed JSON answer: ")) << length;
        // The document path needs a `QByteArray`, so it gets the copy `cut`.
        EXPECT_EQ(compare(cut), "") << dump(cut).toStdString();
    }
}

// Every one-byte change of a realistic answer is read alike by both ways:
// the same items, or the same failure with the same text.
TEST(ListingReader, AgreesWithTheDocumentOnEveryOneByteChange)
{
    const QByteArray answer = realisticAnswer();
    // The replacements are JSON punctuation, digits, the letters of numbers and literals,
    // whitespace, and three bytes that cannot stand alone in UTF-8: a continuation byte (0x80), a
    // lead byte without its continuation (0xC3), and 0xFF.
    const QByteArray replacements = QByteArrayLiteral("\"\\/,:{}[]0159-+.eEntfu x\t\x80\xc3\xff");
    int compared = 0;
    for (qsizetype at = 0; at < answer.size(); ++at) {
        // Each position yields its deletion plus one replacement and one insertion per replacement
        // byte, so there are 1 + 2 × N variants per position.
        QByteArrayList variants{QByteArray(answer).remove(at, 1)};
        for (char c : replacements) {
            variants << QByteArray(answer).replace(at, 1, QByteArray(1, c));
            variants << QByteArray(answer).insert(at, c);
        }
        for (const QByteArray& variant : variants) {
            const std::string diff = compare(variant);
            // `ASSERT` stops at the first disagreement so that one fault does not flood the output
            // with thousands of failures.
            ASSERT_EQ(diff, "") << dump(variant).toStdString();
            ++compared;
        }
    }
    // The lower bound shows that the loops really covered the whole answer.
    EXPECT_GT(compared, 40000);
}

TEST(ListingReader, AgreesOnLenientEscapesAndOddNumbers)
{
    // These members probe lenient corners: a backslash before non-ASCII bytes, BOM bytes mid-text
    // or in a key, raw control characters, numbers with a bare dot, underflow, overflow or a cut
    // exponent, truncated literals, duplicate hash keys, and a later null Hashes overriding a map.
    // Only agreement is required, not any particular result.
    const QByteArrayList members = {
        ",\"Name\":\"\\\x80x\"", ",\"Name\":\"\\\xc3\xa9\"", ",\"Name\":\"\\\xff\"", R"(,"Name":"\u")",
        R"(,"Name":"\")", ",\"Name\":\"\xEF\xBB\xBF\\n\"", ",\"Name\":\"x\xEF\xBB\xBF\"",
        ",\"Name\":\"a\x01\x1f\"", ",\"\xEF\xBB\xBFName\":\"x\"", R"(,"Size":1.)", R"(,"Size":.5)",
        R"(,"Size":-.0)", R"(,"Size":0.e5)", R"(,"Size":1e-400)", R"(,"Size":4.9e-324)", R"(,"Size":-)",
        R"(,"Size":1e+)", R"(,"Size":-9223372036854775809)", R"(,"Size":1.00000000000000000001)",
        R"(,"Size":123456789012345678901234567890)", R"(,"Dirty":nul)", R"(,"Dirty":fals)",
        R"(,"Hashes":{"md5":1,"md5":"x"})", R"(,"Hashes":{"md5":"x","md5":1})",
        R"(,"Hashes":{"m\u0064\u0035":"x","md5":"y"})", R"(,"Hashes":{"a":"x"},"Hashes":null)",
    };
    // Each member is appended after valid required members, so it overrides or extends a
    // well-formed entry.
    for (const QByteArray& member : members) {
        const QByteArray answer = answerWith(member);
        EXPECT_EQ(compare(answer), "") << dump(answer).toStdString();
    }
    // Where the input ends decides the reason, as for the document.
    for (const QByteArray& answer : QByteArrayList{R"({"list":[)", R"({"list":[1)", R"({"list":[1,)",
                                                   R"({"list":[null)", R"({"list":[false)", R"({"list")",
                                                   R"({"list":)", R"({"list":"x")", R"({"list":[] )"})
        EXPECT_EQ(compare(answer), "") << dump(answer).toStdString();
}

// An `ASSERT` in a void helper only returns from `touch`, and the calling test carries on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

// File names with spaces, quotes, a backslash, whitespace and other control characters, two-,
// three- and four-byte UTF-8, markup and JSON text. Each must survive the daemon's answer and the
// reader.
const QStringList& oddNames()
{
    static const QStringList names = {
        "with space.txt", "quote\"d.txt", "back\\slash", "tab\tand\nnewline",
        QString::fromUtf8("\xc3\xbcnic\xc3\xb8" "d\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
        "'single'", "<angle>&amp;", "control\x01\x1f", "{\"json\":[1]}",
    };
    return names;
}

// rclone shows control characters of local names as their pictures (U+2400...).
QStringList listedNames(QStringList names)
{
    // Maps each character below U+0020 to U+2400 plus its code. For example, a tab (0x09) becomes
    // U+2409.
    for (QString& name : names) {
        for (QChar& c : name) {
            if (c.unicode() < 0x20)
                c = QChar(0x2400 + c.unicode());
        }
    }
    // Both sides are sorted, so the comparison does not depend on the order of the listing.
    names.sort();
    return names;
}

QStringList namesOf(const QList<FileItemPtr>& items)
{
    QStringList names;
    for (const auto& item : items)
        names << item->Name;
    names.sort();
    return names;
}

// rclone's own answer, odd file names and hashes included.
TEST(ListingReader, ReadsTheDaemonsAnswerLikeTheDocument)
{
    // `newFolder` returns the folder's name relative to the remote and writes its absolute path
    // through `abs`.
    auto& daemon = RcloneDaemon::shared();
    QString abs;
    const QString name = daemon.newFolder(&abs);
    for (const QString& odd : oddNames())
        touch(abs + "/" + odd);
    // The subfolder is listed too, hence it is appended to the expected names below.
    ASSERT_TRUE(QDir(abs).mkdir(QString::fromUtf8("sub f\xc3\xb6lder")));

    // Both option sets ask for original IDs. The second also asks for md5 hashes, so the reader
    // sees one answer without Hashes and one with them.
    for (const QJsonObject& opt :
         {QJsonObject{{"showOrigIDs", true}, {"showHash", false}},
          QJsonObject{{"showOrigIDs", true}, {"showHash", true}, {"hashTypes", QJsonArray{"md5"}}}}) {
        const HttpAnswer answer =
            daemon.call("operations/list", {{"fs", "data:"}, {"remote", name}, {"opt", opt}});
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        const Outcome outcome = throughReader(answer.body);
        ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
        EXPECT_EQ(namesOf(outcome.items),
                  listedNames(QStringList(oddNames()) << QString::fromUtf8("sub f\xc3\xb6lder")));
        EXPECT_EQ(compare(answer.body), "");
    }
}

// `SetUp` clears provider state and the listing cache and shortens timings so that retries take
// milliseconds. It also publishes `_page` as the global main-page reference. `TearDown` withdraws
// that reference before `_page` is destroyed.
class ListingThroughReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        provider::resetAll();
        file_item_provider::clearCache();
        // Pauses of 10 ms between attempts keep the retry test quick. Each attempt may take up to
        // 5 s against the daemon.
        file_item_provider::setTimings({.firstPause = 10ms, .maxPause = 10ms,
                                        .attemptTimeout = 5000ms, .cacheLifetime = 300ms});
        main_page::publishGlobalRef(&_page);
    }
    void TearDown() override
    {
        main_page::publishGlobalRef(nullptr);
        file_item_provider::setTimings({});
        provider::resetAll();
    }
    // The `ASSERT` only returns from `select`, so a test that calls it goes on even after a failed
    // selection. `useAccount` is set only when a user name is given.
    static void select(const QString& url, const QString& user = {}, const QString& password = {})
    {
        ASSERT_TRUE(test_support::selectConnection(ConnectionInfo({.displayName = "reader " + url,
                                                                   .remoteAddress = url,
                                                                   .userName = user,
                                                                   .password = password,
                                                                   .useAccount = !user.isEmpty()}))
                        .has_value());
    }
    static file_item_provider::FileListing list(const FileItemPtr& dir, int maxRetries = 3)
    {
        // `waitFor` blocks until the coroutine finishes, with at most `maxRetries` attempts.
        return QCoro::waitFor(file_item_provider::fetchChildFileItems(dir, false, {.maxRetries = maxRetries}));
    }
    QObject _page;
};

TEST_F(ListingThroughReader, ListsOddNamesFromTheDaemon)
{
    auto& daemon = RcloneDaemon::shared();
    select(daemon.url(), daemon.user(), daemon.password());
    QString abs;
    const QString name = daemon.newFolder(&abs);
    // Adds a name that starts with U+FEFF. The listing must keep that character, even though a
    // document-tree read would drop it.
    const QStringList names = QStringList(oddNames()) << QString(QChar(0xFEFF)) + "bom";
    for (const QString& odd : names)
        touch(abs + "/" + odd);
    const auto dir = std::make_shared<FileItem>(FileItem{.IsDir = true, .Path = name, .Remote = "data"});
    const auto listing = list(dir);
    ASSERT_FALSE(listing.failed) << listing.error.toStdString();
    for (const auto& item : listing.items) {
        // Each item's Path is the listed folder's Path, a slash and the item's Name.
        EXPECT_EQ(item->Path, name + "/" + item->Name);
        EXPECT_EQ(item->parent, dir);
        EXPECT_EQ(item->Remote, "data");
    }
    EXPECT_EQ(namesOf(listing.items), listedNames(names));
}

// An answer that does not read fails the attempt with the reader's text and
// is retried; it never comes back as an empty or partial listing.
TEST_F(ListingThroughReader, UnreadableAnswersFailTheAttempt)
{
    HttpStub stub;
    select(stub.url());
    const auto dir = std::make_shared<FileItem>(FileItem{.IsDir = true, .Path = "p", .Remote = "r"});
    // The smallest good answer: every required member present, with empty texts allowed for
    // MimeType and ModTime.
    const QByteArray good = R"({"list":[{"IsDir":false,"MimeType":"","ModTime":"","Name":"f","Path":"p/f","Size":1}]})";
    const QList<QPair<QByteArray, QString>> bad = {
        {"not json", malformed("illegal value")},
        {good.chopped(1), malformed("unterminated object")},
        {R"({"list":[{"IsDir":false}]})", typeError("MimeType", "a text")},
        {R"({"nolist":[]})", QStringLiteral("type error: \"list\" must be a list")},
        {R"([])", QStringLiteral("The answer is not a JSON object")},
    };
    // Each bad body is queued alone and listed with a single attempt. The failure therefore comes
    // straight back with the reader's text.
    for (const auto& [body, error] : bad) {
        SCOPED_TRACE(body.toStdString());
        stub.enqueue({.body = body});
        const auto once = list(dir, 1);
        EXPECT_TRUE(once.failed);
        EXPECT_TRUE(once.items.isEmpty());
        EXPECT_EQ(once.error, error);
    }
    // A bad answer, then a good one: the retry brings the listing.
    stub.enqueue({.body = R"({"list":[{"IsDir":false}]})"});
    stub.enqueue({.body = good});
    // Two attempts: the first consumes the answer that lacks MimeType, and the second reads
    // `good`.
    const auto retried = list(dir, 2);
    ASSERT_FALSE(retried.failed) << retried.error.toStdString();
    ASSERT_EQ(retried.items.size(), 1);
    EXPECT_EQ(retried.items[0]->Name, "f");
}

}  // namespace
