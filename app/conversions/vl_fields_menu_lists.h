// The entries of the fields menu's "Information Fields" and "Functions" submenus, made once and
// only read afterwards, with the text that picking an entry inserts.
#pragma once

#include <QString>
#include <QStringList>

// The information fields a format string can show as "%_name%", in menu order.
const QStringList& fieldsMenuInformationFields();
// The signatures of the format-string functions, in menu order.
const QStringList& fieldsMenuFunctions();

// What picking an entry inserts: "%_" name "%" for an information field, "$" and the signature
// as written for a function.
QString informationFieldInsertion(const QString& name);
QString functionInsertion(const QString& signature);
