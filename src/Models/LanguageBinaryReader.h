#ifndef LANGUAGEBINARYREADER_H
#define LANGUAGEBINARYREADER_H

#include <QByteArray>
#include <QString>

class TextIdTable;

// The reader of the language binary, the file in which the device keeps the
// texts of one language by text id. It comes from the device and is read
// with no trust in any of its numbers; on its own, so that it can be tested
// and fuzzed without the translation model around it.
//
// The binary: two zero-terminated header texts, an info text with its 16-bit
// length, three reserved bytes, the 16-bit entry count, the index of (id,
// absolute string offset) pairs and the pool of length-prefixed UTF-8
// strings, all big-endian. An info text "ExtTransTableCnt=<n>\n..." adds n
// entries to the count. Every field must be followed by one more byte.
namespace LanguageBinaryReader {

// Reads data into texts; true when the whole index was read. A binary cut
// short in its header leaves texts as they were; after the header, texts
// holds the entries of the index up to the one that failed, a later entry's
// text replacing an earlier one's of the same id. A failure is logged with
// the numbers of the check that failed; status, the status of the reply
// that brought data, is only named in that record.
bool read(const QByteArray &data, int status, TextIdTable *texts);

// Why data cannot be a language binary, in a user's words: its header does
// not fit in it. Empty when it may be one (its index may still be cut short).
QString headerProblem(const QByteArray &data);

} // namespace LanguageBinaryReader

#endif // LANGUAGEBINARYREADER_H
