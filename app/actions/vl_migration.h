// The import of action files written by the legacy edition: the reading of a file into blocks of
// key=value lines, the unquoting of the values (which the tag-source script interpreter shares),
// the conversion of every block into one action, and the importer's error.
//
// Everything here is stateless; only readActionBlocks touches the disk. A file imports completely
// or not at all: the first problem throws, and no action of the file is returned.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "base/vl_localized_error.h"

class VLAction;

class VLMigrationError : public VLLocalizedError {
public:
    enum class Code { errorAtImport, unknownActionType, missingActionParameter, invalidSyntax };

    // The import of the file `name` failed with the inner error's description.
    static VLMigrationError errorAtImport(const QString& innerDescription, const QString& name);
    static VLMigrationError unknownActionType(const QString& code);
    static VLMigrationError missingActionParameter(const QString& key);
    static VLMigrationError invalidSyntax(const QString& message);

    Code code() const { return code_; }
    // The case's text: the message, the code, the key, or the file name.
    const QString& text() const { return text_; }
    // Not looked up in the localisation tables.
    QString localizedDescription() const override;

private:
    VLMigrationError(Code code, QString text, QString inner = {});

    Code code_;
    QString text_;
    QString inner_;
};

namespace VLMigration {

// The parameters of one block: key to unquoted value.
using Parameters = QHash<QString, QString>;

// The file's blocks, in file order: the runs of non-empty lines between separator lines (lines
// that start with the characters "[" and "#"), each line followed by one LF. Throws the text
// reader's VLTextFileError when the file cannot be read as text.
QStringList readActionBlocks(const QString& path);

// One action per block, in block order. Throws the first VLMigrationError met.
std::vector<std::shared_ptr<VLAction>> parseAction(const QStringList& blocks);

// The value with its backslash escapes decoded: "\\", "\0", "\r", "\n", "\t", "\uXXXX",
// "\x{XXXX}" and "\xXX". Throws VLMigrationError (invalidSyntax) for any other escape, for hex
// digits that cannot be read, for a surrogate code point and for an escape cut off by the end.
QString unquote(const QString& value);

// One new action from the parameters of one block; the legacy type code under "T" picks the
// class. Throws VLMigrationError for an unknown code, a missing key or a bad value.
std::shared_ptr<VLAction> makeAction(const Parameters& parameters);

// A legacy list of field names separated by ";" as the remove-fields actions name their fields
// ("%NAME%" joined by blanks), and whether it named the covers ("picture" or "cover").
struct VLLegacyFieldList {
    QString field;
    bool hasCovers = false;
};
VLLegacyFieldList convertFieldList(const QString& value);

// Windows locale identifiers (LCIDs) to the encoding number of their Windows code page (1250 to
// 1254), as the code-page conversion stores it.
const std::map<qint64, quint64>& localeCodePages();

}  // namespace VLMigration
