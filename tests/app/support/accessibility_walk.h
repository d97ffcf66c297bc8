// What a screen reader hears of a window, read as it reads it over AT-SPI: each widget's
// accessible interface and its label relations, never the widget's properties.
//
// accessibilityFaults(root) walks every widget under `root` that is shown (or would be, once
// `root` is) and returns one line for each control a user could not tell apart:
// - a label whose name is not the text it shows (a label showing only a picture needs a name,
//   unless it only adorns the window: the program marks it with the property "decorative",
//   and it has no name then);
// - a button, check box or radio button whose name is not its shown text, or that shows no text
//   and has no name;
// - a text field, spin box or editable combo box's line edit that is neither named nor labelled
//   by a label (QLabel::setBuddy) or a group box;
// - a token field whose text reads the object-replacement character (U+FFFC) for a token rather
//   than the token's display string, or whose inner widget that takes the keyboard for it (its
//   viewport) has no name;
// - a combo box without a label relation (on Linux its name is its current text, so only a
//   label tells what it is for);
// - an item view without a name, and each cell of a table or list (its first rows) whose name is
//   neither its shown text nor its whole value (a cell showing only a picture needs a name);
// - any other control that takes the keyboard and has no name.
// An empty result means every control reads as it should. Use it in a widget test on any window
// or dialog:  EXPECT_THAT(vltest::accessibilityFaults(&dialog), testing::IsEmpty());
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace vltest {

QStringList accessibilityFaults(QWidget* root);

// The name a screen reader hears for the widget (trimmed), and the texts of the labels that
// label it.
QString accessibleNameOf(QWidget* widget);
QStringList accessibleLabelsOf(QWidget* widget);

// Works the widget's "Toggle" accessibility action, as a screen reader or switch access does (no
// click is sent); false when the widget offers none.
bool toggleByAccessibility(QWidget* widget);

}  // namespace vltest
