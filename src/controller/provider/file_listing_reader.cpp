#include "controller/provider/file_listing_reader.h"

#include <QJsonParseError>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QVarLengthArray>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "model/json_field.h"

namespace file_listing_reader {

namespace {

using ParseError = QJsonParseError::ParseError;

// QJsonDocument refuses documents nested deeper than this.
constexpr int kNestingLimit = 1024;

// The members of a "list" entry that FileItem::fromJson reads, in the order
// in which it checks them (the first failing one names the error).
enum Field : int {
    kIsDir, kMimeType, kModTime, kName, kPath, kSize, kID, kRemote, kDisplayName, kHashes, kDirty,
    kFieldCount
};
constexpr std::array<QLatin1StringView, kFieldCount> kFieldNames = {
    QLatin1StringView("IsDir"), QLatin1StringView("MimeType"), QLatin1StringView("ModTime"),
    QLatin1StringView("Name"), QLatin1StringView("Path"), QLatin1StringView("Size"),
    QLatin1StringView("ID"), QLatin1StringView("Remote"), QLatin1StringView("DisplayName"),
    QLatin1StringView("Hashes"), QLatin1StringView("Dirty")};
constexpr std::array<QLatin1StringView, 1> kAnswerNames = {QLatin1StringView("list")};

// The JSON type a member ends up with (the last of duplicate keys wins).
enum class Kind { Absent, Null, Bool, Number, String, Array, Object };

std::string typeError(QLatin1StringView key, const char* expected)
{
    return QStringLiteral("type error: \"%1\" must be %2")
        .arg(key, QLatin1String(expected))
        .toStdString();
}

class Reader {
public:
    Reader(QByteArrayView bytes, const FileItemPtr& folder)
        : _p(bytes.data()), _end(bytes.data() + bytes.size()), _folder(folder)
    {
    }

    QList<FileItemPtr> read();

private:
    // The grammar follows QJsonDocument's parser step by step, so that the
    // same input fails with the same reason.
    [[noreturn]] static void fail(ParseError error);
    bool eatSpace();
    char nextToken();
    void enter();
    template <class Member>
    void object(Member&& member);
    template <class Element>
    void array(Element&& element);
    void nameSeparator();
    Kind value(QString* text = nullptr);
    void literal(const char* rest, qsizetype needed);
    void number();
    bool utf8Char(char32_t* codePoint);
    bool plainString(const char** start, bool* ascii);
    QString escapedString(const char* start);
    QString text();
    QString internedText();
    QString decode(QByteArrayView raw, bool ascii);
    template <std::size_t N>
    int key(const std::array<QLatin1StringView, N>& names);

    // The listing on top of it.
    void entries(QList<FileItemPtr>& items, std::optional<std::string>& error);
    std::optional<std::string> entry(FileItem& item);
    bool hashes(FileItem& item);

    const char* _p;
    const char* _end;
    int _depth = 0;
    // Of the last literal or number read.
    bool _bool = false;
    qint64 _integer = 0;
    bool _isInteger = false;
    // A listing repeats a handful of MIME types; equal ones share one text.
    struct Interned {
        QByteArrayView raw;
        QString text;
    };
    QVarLengthArray<Interned, 16> _interned;
    // QString::fromUtf8 drops a byte order mark at the start of a text, and
    // with it the first character of a file name that begins with U+FEFF.
    QStringDecoder _utf8{QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
    const FileItemPtr& _folder;
};

void Reader::fail(ParseError error)
{
    QJsonParseError reason;
    reason.error = error;
    throw MalformedAnswer(
        (QStringLiteral("Malformed JSON answer: ") + reason.errorString()).toStdString());
}

bool Reader::eatSpace()
{
    while (_p < _end && (*_p == ' ' || *_p == '\t' || *_p == '\n' || *_p == '\r'))
        ++_p;
    return _p < _end;
}

// The next structural character, consumed; 0 (consumed too) for anything
// else, 0 (not consumed) at the end.
char Reader::nextToken()
{
    if (!eatSpace())
        return 0;
    const char token = *_p++;
    switch (token) {
    case '[': case '{': case ':': case ',': case ']': case '}': case '"':
        return token;
    default:
        return 0;
    }
}

void Reader::enter()
{
    if (++_depth > kNestingLimit)
        fail(ParseError::DeepNesting);
}

// `member` is called with _p just after a key's opening quote; it reads the
// key, calls nameSeparator() and reads the value.
template <class Member>
void Reader::object(Member&& member)
{
    enter();
    char token = nextToken();
    while (token == '"') {
        member();
        token = nextToken();
        if (token != ',')
            break;
        token = nextToken();
        if (token == '}')
            fail(ParseError::MissingObject);
    }
    if (token != '}')
        fail(ParseError::UnterminatedObject);
    --_depth;
}

// `element` is called with _p at the first byte of each value.
template <class Element>
void Reader::array(Element&& element)
{
    enter();
    if (!eatSpace())
        fail(ParseError::UnterminatedArray);
    if (*_p == ']') {
        ++_p;
    } else {
        for (;;) {
            if (!eatSpace())
                fail(ParseError::UnterminatedArray);
            element();
            const char token = nextToken();
            if (token == ']')
                break;
            if (token != ',')
                fail(eatSpace() ? ParseError::MissingValueSeparator : ParseError::UnterminatedArray);
        }
    }
    --_depth;
}

void Reader::nameSeparator()
{
    if (nextToken() != ':')
        fail(ParseError::MissingNameSeparator);
    if (!eatSpace())
        fail(ParseError::UnterminatedObject);
}

// One value starting at _p. A string is decoded into *text when text is
// given; containers are checked and skipped.
Kind Reader::value(QString* text)
{
    switch (*_p++) {
    case 'n':
        literal("ull", 4);
        return Kind::Null;
    case 't':
        literal("rue", 4);
        _bool = true;
        return Kind::Bool;
    case 'f':
        literal("alse", 5);
        _bool = false;
        return Kind::Bool;
    case '"':
        if (text) {
            *text = this->text();
        } else {
            const char* start = nullptr;
            bool ascii = true;
            if (!plainString(&start, &ascii))
                escapedString(start);
        }
        return Kind::String;
    case '[':
        array([this] { value(); });
        return Kind::Array;
    case '{':
        object([this] {
            key(std::array<QLatin1StringView, 0>{});
            nameSeparator();
            value();
        });
        return Kind::Object;
    case ',':
        fail(ParseError::IllegalValue);
    case ']':
    case '}':
        fail(ParseError::MissingObject);
    default:
        --_p;
        number();
        return Kind::Number;
    }
}

// The rest of true, false or null; `needed` bytes must remain, as
// QJsonDocument demands.
void Reader::literal(const char* rest, qsizetype needed)
{
    const auto length = qsizetype(std::strlen(rest));
    if (_end - _p < needed || std::memcmp(_p, rest, length) != 0)
        fail(ParseError::IllegalValue);
    _p += length;
}

// Reads a number like QJsonDocument (which also takes "1." and ".5") and
// keeps what QJsonValue::toInteger would make of it: a whole number within
// qint64's range, else nothing.
void Reader::number()
{
    const auto digit = [this] { return _p < _end && *_p >= '0' && *_p <= '9'; };
    const char* start = _p;
    if (_p < _end && *_p == '-')
        ++_p;
    if (_p < _end && *_p == '0') {
        ++_p;
    } else {
        while (digit())
            ++_p;
    }
    bool plain = true;
    if (_p < _end && *_p == '.') {
        plain = false;
        ++_p;
        while (digit())
            ++_p;
    }
    if (_p < _end && (*_p == 'e' || *_p == 'E')) {
        plain = false;
        ++_p;
        if (_p < _end && (*_p == '-' || *_p == '+'))
            ++_p;
        while (digit())
            ++_p;
    }
    if (_p >= _end)
        fail(ParseError::TerminationByNumber);
    if (plain) {
        const auto [end, ec] = std::from_chars(start, _p, _integer);
        if (ec == std::errc() && end == _p) {
            _isInteger = true;
            return;
        }
    }
    double real = 0;
    const auto [end, ec] = std::from_chars(start, _p, real);
    if (ec != std::errc() || end != _p)
        fail(ParseError::IllegalNumber);
    _isInteger = std::trunc(real) == real && real >= -0x1p63 && real < 0x1p63;
    _integer = _isInteger ? qint64(real) : 0;
}

// One well-formed UTF-8 sequence of two to four bytes at _p.
bool Reader::utf8Char(char32_t* codePoint)
{
    const auto lead = uchar(*_p);
    int continuation = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3, value = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (_end - _p <= continuation)
        return false;
    for (int i = 1; i <= continuation; ++i) {
        const auto byte = uchar(_p[i]);
        if ((byte & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    _p += continuation + 1;
    *codePoint = value;
    return true;
}

// Scans a string from just after its opening quote to just after its
// closing one, checking its UTF-8. Returns false, with _p back at the start,
// when it holds an escape. A string that closes on the very last byte of the
// answer counts as unterminated, as for QJsonDocument.
bool Reader::plainString(const char** start, bool* ascii)
{
    *start = _p;
    *ascii = true;
    while (_p < _end) {
        const auto c = uchar(*_p);
        if (c == '"')
            break;
        if (c == '\\') {
            if (_p + 1 >= _end)
                fail(ParseError::UnterminatedString);
            _p = *start;
            return false;
        }
        if (c < 0x80) {
            ++_p;
            continue;
        }
        *ascii = false;
        char32_t ignored = 0;
        if (!utf8Char(&ignored))
            fail(ParseError::IllegalUTF8String);
    }
    if (_p + 1 >= _end)
        fail(ParseError::UnterminatedString);
    ++_p;
    return true;
}

// Decodes a string with escapes character by character, as QJsonDocument
// does (a text decoder would drop a byte order mark at its start).
QString Reader::escapedString(const char* start)
{
    _p = start;
    QString text;
    while (_p < _end && *_p != '"') {
        const auto c = uchar(*_p);
        if (c == '\\') {
            if (++_p >= _end)
                fail(ParseError::IllegalEscapeSequence);
            const auto escaped = uchar(*_p++);
            switch (escaped) {
            case 'b': text.append(QChar(0x08)); break;
            case 'f': text.append(QChar(0x0C)); break;
            case 'n': text.append(QChar(0x0A)); break;
            case 'r': text.append(QChar(0x0D)); break;
            case 't': text.append(QChar(0x09)); break;
            case 'u': {
                unsigned unit = 0;
                if (_end - _p < 4 || std::from_chars(_p, _p + 4, unit, 16).ptr != _p + 4)
                    fail(ParseError::IllegalEscapeSequence);
                // Lone surrogates are kept; a pair of escapes forms one character.
                text.append(QChar(char16_t(unit)));
                _p += 4;
                break;
            }
            default:
                // '"', '\\', '/' and, leniently, any other character stand for themselves.
                text.append(QChar(escaped));
            }
        } else if (c < 0x80) {
            text.append(QChar(c));
            ++_p;
        } else {
            char32_t codePoint = 0;
            if (!utf8Char(&codePoint))
                fail(ParseError::IllegalUTF8String);
            text.append(QChar::fromUcs4(codePoint));
        }
    }
    if (_p + 1 >= _end)
        fail(ParseError::UnterminatedString);
    ++_p;
    return text;
}

QString Reader::text()
{
    const char* start = nullptr;
    bool ascii = true;
    if (!plainString(&start, &ascii))
        return escapedString(start);
    return decode(QByteArrayView(start, _p - 1 - start), ascii);
}

QString Reader::decode(QByteArrayView raw, bool ascii)
{
    return ascii ? QString::fromLatin1(raw) : QString(_utf8(raw));
}

QString Reader::internedText()
{
    const char* start = nullptr;
    bool ascii = true;
    if (!plainString(&start, &ascii))
        return escapedString(start);
    const QByteArrayView raw(start, _p - 1 - start);
    for (const Interned& known : _interned) {
        if (known.raw == raw)
            return known.text;
    }
    QString text = decode(raw, ascii);
    if (_interned.size() < _interned.capacity())
        _interned.append({raw, text});
    return text;
}

// Reads a key from just after its opening quote; the index of the name it
// equals, -1 for any other.
template <std::size_t N>
int Reader::key(const std::array<QLatin1StringView, N>& names)
{
    const char* start = nullptr;
    bool ascii = true;
    if (plainString(&start, &ascii)) {
        if (!ascii)
            return -1;
        const QLatin1StringView raw(start, _p - 1 - start);
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i].size() == raw.size()
                && std::memcmp(names[i].data(), raw.data(), raw.size()) == 0)
                return int(i);
        }
        return -1;
    }
    const QString decoded = escapedString(start);
    for (std::size_t i = 0; i < N; ++i) {
        if (decoded == names[i])
            return int(i);
    }
    return -1;
}

QList<FileItemPtr> Reader::read()
{
    if (_end - _p >= 3 && std::memcmp(_p, "\xEF\xBB\xBF", 3) == 0)
        _p += 3;
    const char token = nextToken();
    if (token != '{' && token != '[')
        fail(ParseError::IllegalValue);
    // Nothing while "list" is absent or not a list.
    std::optional<QList<FileItemPtr>> items;
    std::optional<std::string> error;
    if (token == '[') {
        array([this] { value(); });
    } else {
        object([&] {
            const bool isList = key(kAnswerNames) == 0;
            nameSeparator();
            if (!isList) {
                value();
                return;
            }
            items.reset();
            error.reset();
            if (*_p != '[') {
                value();
                return;
            }
            ++_p;
            items.emplace();
            entries(*items, error);
        });
    }
    eatSpace();
    if (_p < _end)
        fail(ParseError::GarbageAtEnd);
    if (token != '{')
        throw MalformedAnswer("The answer is not a JSON object");
    if (!items)
        throw json_field::JsonTypeError("type error: \"list\" must be a list");
    if (error)
        throw json_field::JsonTypeError(*error);
    return std::move(*items);
}

// The entries of a "list", _p after its '['. After the first entry that does
// not read, the rest is only checked for syntax.
void Reader::entries(QList<FileItemPtr>& items, std::optional<std::string>& error)
{
    array([&] {
        if (error || *_p != '{') {
            if (!error) {
                error = "type error: a \"list\" entry must be a map";
                items.clear();
            }
            value();
            return;
        }
        ++_p;
        auto item = std::make_shared<FileItem>();
        error = entry(*item);
        if (error) {
            items.clear();
            return;
        }
        if (!item->ID)
            item->ID = item->Path;
        item->Remote = _folder->Remote;
        item->parent = _folder;
        item->remoteItem = _folder->remoteItem;
        items.append(std::move(item));
    });
}

// One entry, _p after its '{'; the error FileItem::fromJson would raise.
std::optional<std::string> Reader::entry(FileItem& item)
{
    std::array<Kind, kFieldCount> kinds{};
    bool exactSize = false;
    bool hashTexts = true;
    object([&] {
        const int field = key(kFieldNames);
        nameSeparator();
        if (field < 0) {
            value();
            return;
        }
        Kind& kind = kinds[field];
        switch (field) {
        case kMimeType:
            if (*_p == '"') {
                ++_p;
                item.MimeType = internedText();
                kind = Kind::String;
                return;
            }
            break;
        case kModTime: kind = value(&item.ModTime); return;
        case kName: kind = value(&item.Name); return;
        case kPath: kind = value(&item.Path); return;
        case kID:
        case kDisplayName: {
            QString text;
            kind = value(&text);
            (field == kID ? item.ID : item.DisplayName) = std::move(text);
            return;
        }
        case kHashes:
            if (*_p == '{') {
                ++_p;
                hashTexts = hashes(item);
                kind = Kind::Object;
                return;
            }
            break;
        default:
            break;
        }
        kind = value();
        if (field == kIsDir)
            item.IsDir = _bool;
        else if (field == kDirty)
            item.Dirty = _bool;
        else if (field == kSize)
            item.Size = _integer, exactSize = _isInteger;
    });

    const auto required = [&](Field field, Kind want) { return kinds[field] == want; };
    const auto optional = [&](Field field, Kind want) {
        return kinds[field] == want || kinds[field] == Kind::Absent || kinds[field] == Kind::Null;
    };
    if (!required(kIsDir, Kind::Bool))
        return typeError(kFieldNames[kIsDir], "a bool");
    for (Field field : {kMimeType, kModTime, kName, kPath}) {
        if (!required(field, Kind::String))
            return typeError(kFieldNames[field], "a text");
    }
    if (!required(kSize, Kind::Number) || !exactSize)
        return typeError(kFieldNames[kSize], "an integer");
    for (Field field : {kID, kRemote, kDisplayName}) {
        if (!optional(field, Kind::String))
            return typeError(kFieldNames[field], "a text");
    }
    if (kinds[kID] != Kind::String)
        item.ID.reset();
    if (kinds[kDisplayName] != Kind::String)
        item.DisplayName.reset();
    if (!optional(kHashes, Kind::Object))
        return typeError(kFieldNames[kHashes], "a map");
    if (kinds[kHashes] != Kind::Object)
        item.Hashes.reset();
    else if (!hashTexts)
        return typeError(kFieldNames[kHashes], "a map of texts");
    if (!optional(kDirty, Kind::Bool))
        return typeError(kFieldNames[kDirty], "a bool");
    if (kinds[kDirty] != Kind::Bool)
        item.Dirty = false;
    return std::nullopt;
}

// A "Hashes" map, _p after its '{'. False when a value is not a text.
bool Reader::hashes(FileItem& item)
{
    QHash<QString, QString> map;
    // Keys whose last value is not a text.
    QStringList others;
    object([&] {
        const QString name = text();
        nameSeparator();
        QString digest;
        if (value(&digest) == Kind::String) {
            map.insert(name, digest);
            others.removeAll(name);
        } else {
            map.remove(name);
            if (!others.contains(name))
                others.append(name);
        }
    });
    item.Hashes = std::move(map);
    return others.isEmpty();
}

}  // namespace

QList<FileItemPtr> readListing(QByteArrayView answer, const FileItemPtr& folder)
{
    return Reader(answer, folder).read();
}

}  // namespace file_listing_reader
