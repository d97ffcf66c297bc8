// A small modal window that asks for one line of text: a label, a text field, an OK button and a
// Cancel button. The caller sets the window title, the label, the OK button's title and the text
// shown at the start (each optional: an absent one leaves the window's own), runs the window with
// runModal() and, after okResponse, reads textInput().
//
// OK answers okResponse with the field's text exactly as typed (an empty text is an answer);
// Cancel (or Escape) answers cancelResponse; closing the window otherwise answers stopResponse.
// Only OK sets textInput().
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class TextInputWindowController : public QDialog {
    Q_OBJECT

public:
    static constexpr int okResponse = 1;
    static constexpr int cancelResponse = 0;
    static constexpr int stopResponse = -1000;

    TextInputWindowController(std::optional<QString> windowTitle, std::optional<QString> labelText,
                              std::optional<QString> actionText,
                              std::optional<QString> initialInput, QWidget* parent = nullptr);

    // Shows the window modally and answers how it ended.
    int runModal();
    const std::optional<QString>& textInput() const { return textInput_; }

    QLabel* label() const { return label_; }
    QLineEdit* textField() const { return textField_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    void ok();
    void cancel();

protected:
    // Escape is the Cancel button's key.
    void reject() override;
    // The window's close button ends the window with stopResponse.
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* label_ = nullptr;
    QLineEdit* textField_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::optional<QString> textInput_;
};
