#pragma once

#include <QByteArrayView>
#include <QList>

#include <stdexcept>

#include "model/file_item.h"

// Reads an operations/list answer straight from its bytes into FileItems.
// A listing can hold hundreds of thousands of entries; building a JSON
// document tree first and then copying every member out of it costs several
// times the parse itself.
//
// The reader accepts and rejects exactly what QJsonDocument::fromJson
// followed by FileItem::fromJson per entry accepts and rejects, with the same
// texts: the same leniencies (unknown escapes stand for themselves, lone \u
// surrogates are kept), the last of duplicate keys wins, and a syntax error
// anywhere outranks a type error earlier in the answer. The one difference:
// a text that begins with U+FEFF keeps it (a document drops it, and with it
// the first character of such a file name).
namespace file_listing_reader {

// The answer is not well-formed JSON ("Malformed JSON answer: " and the
// reason QJsonParseError gives) or not a JSON object.
class MalformedAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The entries of the answer's "list" as items belonging to `folder`: an
// entry without ID gets its Path as ID; Remote, parent and remoteItem come
// from the folder. Throws MalformedAnswer, or json_field::JsonTypeError when
// "list" is missing or not a list or an entry does not read; never returns
// part of a listing.
QList<FileItemPtr> readListing(QByteArrayView answer, const FileItemPtr& folder);

}  // namespace file_listing_reader
