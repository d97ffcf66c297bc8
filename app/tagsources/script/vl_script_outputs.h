// The output fields of a script run, which are also its variables: an ordered dictionary from
// name to text. Fields keep the order in which they were made (an overwritten field keeps its
// place), and canonically equivalent names are one field, kept under the name first written.
#pragma once

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

class VLScriptOutputs {
public:
    struct Field {
        QString name;
        QString value;
    };

    // The field of that name (canonically equivalent, case counts), or nullptr.
    const QString* find(const QString& name) const;
    // The field's value, made empty when it does not exist yet.
    QString& valueFor(const QString& name);
    void set(const QString& name, const QString& value);

    // The first field, in order, whose name equals the name ignoring case.
    const Field* lookupIgnoringCase(const QString& name) const;

    const std::vector<Field>& fields() const { return fields_; }
    bool isEmpty() const { return fields_.empty(); }

private:
    static QString key(const QString& name);

    std::vector<Field> fields_;
    QHash<QString, std::size_t> index_;  // canonical (NFC) name to place in fields_
};
