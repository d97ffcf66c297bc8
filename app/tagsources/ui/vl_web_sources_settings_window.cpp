/*
 * Builds the settings form of a user-defined tag source from the items tagSourceSettingsItems()
 * returns, inside a scroll area. Each item gets one column of controls: a line edit, combo box,
 * number field, check box, separator with optional caption, or heading. That column ends with the
 * item's description in small dimmed type. Every user edit goes through record(), which replaces
 * userSettings_ with the result of recordTagSourceSetting, so the controller always holds the
 * edited values. The window wraps the controller, picks the language, maps ok and cancel to
 * responses 1 and 0, and answers the close button with the stop response.
 */
#include "tagsources/ui/vl_web_sources_settings_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/ui/text_input_window_controller.h"
#include "base/vl_interface_formatters.h"
#include "tagsources/vl_tag_source_settings_form.h"

namespace {

constexpr int formMinimumWidth = 480;
constexpr int minimumScrollHeight = 480;

// A label that gives way first when the row is short.
QLabel* makeLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // The Ignored horizontal policy and a minimum width of 1 let the label narrow below its text,
    // so long titles do not widen the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setMinimumWidth(1);
    return label;
}

// The scroll area's height: what the fields need, up to 480; beyond that at least 480 and at
// most what they need, so the window can be made smaller and the form scrolls.
class FormScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    int neededHeight() const {
        // The content's preferred height plus the frame above and below; 0 while no widget is set.
        return widget() ? widget()->sizeHint().height() + 2 * frameWidth() : 0;
    }
    QSize sizeHint() const override {
        return {std::max(formMinimumWidth, QScrollArea::sizeHint().width()), neededHeight()};
    }
    QSize minimumSizeHint() const override {
        // Fields needing 900 pixels give a minimum of 480; fields needing 300 give 300, so short
        // forms get no empty space forced on them.
        return {formMinimumWidth, std::min(neededHeight(), minimumScrollHeight)};
    }
};

}  // namespace

VLWebSourcesSettingsViewController::VLWebSourcesSettingsViewController(
    const VLJSONValue& settings, const VLJSONValue& userSettings, const QString& language,
    QWidget* parent)
    : QWidget(parent), settings_(settings), userSettings_(userSettings) {
    using Type = VLTagSourceSettingsItem::Type;
    auto* scroll = new FormScrollArea(this);
    scrollView_ = scroll;
    scrollView_->setObjectName(QStringLiteral("scrollView"));
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView_->setFrameShape(QFrame::NoFrame);
    // The fields widget follows the viewport width, so with the horizontal bar off its rows narrow
    // instead of scrolling sideways.
    scrollView_->setWidgetResizable(true);
    scrollView_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    fieldsView_ = new QWidget;
    fieldsView_->setObjectName(QStringLiteral("fieldsView"));
    auto* fields = new QVBoxLayout(fieldsView_);
    fields->setContentsMargins(15, 15, 15, 15);
    fields->setSpacing(8);

    // Items come in definition order; their titles and starting values are computed from both
    // settings documents and the chosen language.
    for (const VLTagSourceSettingsItem& item : tagSourceSettingsItems(settings, userSettings,
                                                                      language)) {
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        // Copied so each lambda keeps its own key after the loop moves on.
        const QString key = item.key;
        switch (item.type) {
        case Type::string: {
            QLabel* label = makeLabel(item.title, fieldsView_);
            column->addWidget(label);
            if (item.choices.isEmpty()) {
                auto* field = new QLineEdit(item.text, fieldsView_);
                field->setObjectName(key);
                label->setBuddy(field);
                // textEdited fires only for typing, not for the starting text, so opening the form
                // records nothing; each keystroke stores the whole current text.
                connect(field, &QLineEdit::textEdited, this, [this, key](const QString& text) {
                    record(key, VLJSONValue::fromText(text));
                });
                column->addWidget(field);
            } else {
                auto* popUp = new QComboBox(fieldsView_);
                popUp->setObjectName(key);
                popUp->addItems(item.choices);
                // An empty stored value shows no choice; a value missing from the choices also
                // gets -1 from indexOf, so it shows none either.
                popUp->setCurrentIndex(item.text.isEmpty() ? -1
                                                           : int(item.choices.indexOf(item.text)));
                popUp->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
                label->setBuddy(popUp);
                // activated fires only for a choice the user makes, never for the setCurrentIndex
                // above.
                connect(popUp, &QComboBox::activated, this, [this, key, popUp](int index) {
                    if (index >= 0)
                        record(key, VLJSONValue::fromText(popUp->itemText(index)));
                });
                column->addWidget(popUp);
            }
            break;
        }
        case Type::number: {
            QLabel* label = makeLabel(item.title, fieldsView_);
            auto* field = new QLineEdit(item.text, fieldsView_);
            field->setObjectName(key);
            // The validator is parented to the field, which deletes it along with itself.
            field->setValidator(new IntegerNumberFormatter(field));
            label->setBuddy(field);
            connect(field, &QLineEdit::textEdited, this, [this, key](const QString& text) {
                // The text passes through tagSourceSettingNumber before it is recorded, so partial
                // input such as an empty field is stored as that function converts it.
                record(key, tagSourceSettingNumber(text));
            });
            column->addWidget(label);
            column->addWidget(field);
            break;
        }
        case Type::boolean: {
            auto* box = new QCheckBox(item.title, fieldsView_);
            box->setObjectName(key);
            // Set before connecting: toggled also fires for programmatic changes, and this order
            // keeps the starting state from being recorded.
            box->setChecked(item.checked);
            connect(box, &QCheckBox::toggled, this,
                    [this, key](bool on) { record(key, VLJSONValue::fromBoolean(on)); });
            column->addWidget(box);
            break;
        }
        case Type::separator: {
            auto* line = new QFrame(fieldsView_);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            column->addWidget(line);
            // Only a separator with a title gets the bold caption under its line.
            if (!item.title.isEmpty()) {
                QLabel* caption = makeLabel(item.title, fieldsView_);
                QFont font = caption->font();
                font.setBold(true);
                font.setPixelSize(14);
                caption->setFont(font);
                column->addWidget(caption);
            }
            break;
        }
        case Type::heading: {
            QLabel* heading = makeLabel(item.title, fieldsView_);
            QFont font = heading->font();
            font.setPixelSize(17);
            heading->setFont(font);
            column->addWidget(heading);
            break;
        }
        // Unknown item types get no control, though their description below still shows.
        case Type::other:
            break;
        }
        if (!item.description.isEmpty()) {
            QLabel* note = makeLabel(item.description, fieldsView_);
            QFont font = note->font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            note->setFont(font);
            // The placeholder color dims the note against the controls' own text.
            note->setForegroundRole(QPalette::PlaceholderText);
            column->addWidget(note);
        }
        fields->addLayout(column);
    }
    // The stretch takes any extra height, so the items stay packed at the top.
    fields->addStretch(1);
    scrollView_->setWidget(fieldsView_);
    // Computed after setWidget so the hint includes the fields; the area never grows taller than
    // its content.
    scrollView_->setMaximumHeight(scroll->neededHeight());

    okButton_ = new QPushButton(tr("OK"), this);
    okButton_->setObjectName(QStringLiteral("ok"));
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    // Both buttons take the wider hint, so they match in any language.
    const int buttonWidth =
        std::max(okButton_->sizeHint().width(), cancelButton_->sizeHint().width());
    okButton_->setMinimumWidth(buttonWidth);
    cancelButton_->setMinimumWidth(buttonWidth);
    connect(okButton_, &QPushButton::clicked, this, &VLWebSourcesSettingsViewController::ok);
    connect(cancelButton_, &QPushButton::clicked, this,
            &VLWebSourcesSettingsViewController::cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(scrollView_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 24);
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);
}

QWidget* VLWebSourcesSettingsViewController::control(const QString& key) const {
    // Searches direct children of the fields widget only; the controls carry their item key as
    // object name, and labels are given none.
    return fieldsView_->findChild<QWidget*>(key, Qt::FindDirectChildrenOnly);
}

void VLWebSourcesSettingsViewController::record(const QString& key, const VLJSONValue& value) {
    // recordTagSourceSetting returns a new document, which replaces the previous one whole.
    userSettings_ = recordTagSourceSetting(userSettings_, key, value);
}

VLWebSourcesSettingsWindow::VLWebSourcesSettingsWindow(const VLJSONValue& settings,
                                                       const VLJSONValue& userSettings,
                                                       QWidget* parent,
                                                       std::optional<QStringList> languages)
    : QDialog(parent) {
    setObjectName(QStringLiteral("VLWebSourcesSettingsWindow"));
    // The title bar keeps only the close button, without minimize or maximize.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setModal(true);
    // An explicitly given list, even an empty one, takes priority over the system's languages.
    const QString language =
        tagSourceSettingsLanguage(languages ? *languages : QLocale().uiLanguages());
    setWindowTitle(tagSourceSettingsWindowTitle(settings, language));
    form_ = new VLWebSourcesSettingsViewController(settings, userSettings, language, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    // The controller's signals become the responses the caller reads: 1 for OK, 0 for Cancel.
    connect(form_, &VLWebSourcesSettingsViewController::ok, this, [this] { done(1); });
    connect(form_, &VLWebSourcesSettingsViewController::cancel, this, [this] { done(0); });
    adjustSize();
}

// done() hides the dialog, so a close arriving after OK or Cancel finds it hidden and keeps their
// response.
void VLWebSourcesSettingsWindow::closeEvent(QCloseEvent* event) {
    // Escape rejects (0) without closing through here; the close button stops the session.
    if (isVisible())
        done(TextInputWindowController::stopResponse);
    // Accepted in both cases, so the window always closes.
    event->accept();
}
