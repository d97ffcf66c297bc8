// The nodes of a parsed filter expression and the test each makes against one file's tag record.
// Nodes read the record only through the bridge and format strings only through the formatter
// service; they never change anything. Every node is immutable once made, so one tree may be
// evaluated for many records on several threads at once.
#pragma once

#include <unicode/regex.h>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

#include "bridge/cvl_metadata.h"

// The word search shared by HAS and the simple search: every item, lower-cased, must occur in
// the searched text. Without items nothing satisfies it.
class VLSubstringFileFilter {
public:
    VLSubstringFileFilter() = default;
    // An empty text gives no items; a quoted text is one item (a phrase, inner blanks kept);
    // otherwise the items are the whitespace-separated words.
    VLSubstringFileFilter(const QString& text, bool quoted);

    const QStringList& items() const { return items_; }
    // Whether every item occurs in the lower-cased text. Stops at the first missing item.
    bool isSatisfiedBy(const QString& lowercasedText) const;

private:
    QStringList items_;
};

// The integer a numeric comparison reads from a text: the first run of digits and "-" as a
// signed 64-bit number, 0 when there is none or it is no such number ("7/12" is 7, "2004-05-01"
// is 0).
std::int64_t firstInteger(const QString& text);

class VLFileFilterNode {
public:
    virtual ~VLFileFilterNode() = default;
    virtual bool evaluate(const CVLMetaData& meta) const = 0;
};

using VLFileFilterNodePtr = std::unique_ptr<const VLFileFilterNode>;

class VLFileFilterNodeOr final : public VLFileFilterNode {
public:
    VLFileFilterNodeOr(VLFileFilterNodePtr node1, VLFileFilterNodePtr node2)
        : node1_(std::move(node1)), node2_(std::move(node2)) {}
    bool evaluate(const CVLMetaData& meta) const override;

private:
    VLFileFilterNodePtr node1_;
    VLFileFilterNodePtr node2_;
};

class VLFileFilterNodeAnd final : public VLFileFilterNode {
public:
    VLFileFilterNodeAnd(VLFileFilterNodePtr node1, VLFileFilterNodePtr node2)
        : node1_(std::move(node1)), node2_(std::move(node2)) {}
    bool evaluate(const CVLMetaData& meta) const override;

private:
    VLFileFilterNodePtr node1_;
    VLFileFilterNodePtr node2_;
};

class VLFileFilterNodeNot final : public VLFileFilterNode {
public:
    explicit VLFileFilterNodeNot(VLFileFilterNodePtr node) : node_(std::move(node)) {}
    bool evaluate(const CVLMetaData& meta) const override;

private:
    VLFileFilterNodePtr node_;
};

// Every item occurs among the values of a tag field that exists.
class VLFileFilterNodeHas final : public VLFileFilterNode {
public:
    VLFileFilterNodeHas(const QString& field, VLSubstringFileFilter filter);
    bool evaluate(const CVLMetaData& meta) const override;

private:
    std::string field_;
    VLSubstringFileFilter filter_;
};

// Every item occurs in the text of a format string.
class VLFileFilterNodeHasFormat final : public VLFileFilterNode {
public:
    VLFileFilterNodeHasFormat(QString field, VLSubstringFileFilter filter)
        : field_(std::move(field)), filter_(std::move(filter)) {}
    bool evaluate(const CVLMetaData& meta) const override;

private:
    QString field_;
    VLSubstringFileFilter filter_;
};

// Some whole value of a tag field equals the parameter, case ignored.
class VLFileFilterNodeIs final : public VLFileFilterNode {
public:
    VLFileFilterNodeIs(const QString& field, QString param);
    bool evaluate(const CVLMetaData& meta) const override;

private:
    std::string field_;
    QString param_;
};

// The text of a format string equals the parameter, case ignored.
class VLFileFilterNodeIsFormat final : public VLFileFilterNode {
public:
    VLFileFilterNodeIsFormat(QString field, QString param)
        : field_(std::move(field)), param_(std::move(param)) {}
    bool evaluate(const CVLMetaData& meta) const override;

private:
    QString field_;
    QString param_;
};

// Compares the first integer of a field's first value (or of a format string's text) with a
// number.
class VLFileFilterNodeMath final : public VLFileFilterNode {
public:
    enum class MathOpType { equal, greater, less };

    VLFileFilterNodeMath(QString left, std::int64_t rightValue, MathOpType type, bool isFormat);
    bool evaluate(const CVLMetaData& meta) const override;

private:
    QString left_;
    std::string leftField_;
    std::int64_t rightValue_;
    MathOpType type_;
    bool isFormat_;
};

class VLFileFilterNodeMissing final : public VLFileFilterNode {
public:
    explicit VLFileFilterNodeMissing(const QString& field);
    bool evaluate(const CVLMetaData& meta) const override;

private:
    std::string field_;
};

// The field exists, with any number of values.
class VLFileFilterNodePresent final : public VLFileFilterNode {
public:
    explicit VLFileFilterNodePresent(const QString& field);
    bool evaluate(const CVLMetaData& meta) const override;

private:
    std::string field_;
};

// A compiled pattern, or none when it did not compile (then nothing matches). Shared between
// threads: ICU patterns are immutable and each search makes its own matcher.
using VLFilterRegex = std::shared_ptr<const icu::RegexPattern>;

// The pattern finds a match in some value of the field or, for the field "*", in some value of
// any tag field or in the file name.
class VLFileFilterNodeMatch final : public VLFileFilterNode {
public:
    VLFileFilterNodeMatch(const QString& field, VLFilterRegex regex, bool isWildcard);
    bool evaluate(const CVLMetaData& meta) const override;

private:
    std::string field_;
    VLFilterRegex regex_;
    bool isWildcard_;
};

// The pattern finds a match in the text of a format string.
class VLFileFilterNodeMatchFormat final : public VLFileFilterNode {
public:
    VLFileFilterNodeMatchFormat(QString field, VLFilterRegex regex)
        : field_(std::move(field)), regex_(std::move(regex)) {}
    bool evaluate(const CVLMetaData& meta) const override;

private:
    QString field_;
    VLFilterRegex regex_;
};

// Every item occurs somewhere in the file's tag values or its file name.
class VLFileFilterNodeSimple final : public VLFileFilterNode {
public:
    explicit VLFileFilterNodeSimple(VLSubstringFileFilter filter) : filter_(std::move(filter)) {}
    bool evaluate(const CVLMetaData& meta) const override;

private:
    VLSubstringFileFilter filter_;
};
