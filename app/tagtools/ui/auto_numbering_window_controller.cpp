/*
 * Builds the Assign Track Numbers dialog and ties its widgets to the stored options and to the
 * four counts held in numbers_. Each check box's toggled signal goes to check(), which stores the
 * option of the box whose object name matches the sender's and then re-runs enableControls(). Each
 * number field's textEdited signal goes to controlTextDidChange(), which writes the parsed value
 * into its count. windowDidLoad() fills the boxes and fields and connects the fields, and
 * runModal() runs it before exec(). loadSettings() afterwards combines the stored options with
 * numbers_.
 */
#include "tagtools/ui/auto_numbering_window_controller.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "base/vl_interface_formatters.h"
#include "conversions/ui/vl_conversion_dialog.h"
#include "settings/preferences.h"

using vlautonumbering::Option;

namespace {

// The number fields are short: five characters at most.
constexpr int kNumberFieldWidth = 64;

// Programmatic setText does not emit textEdited, so showing a count never writes back into
// numbers_.
void showNumber(QLineEdit& field, std::int64_t value) {
    field.setText(QString::number(value));
}

}  // namespace

AutoNumberingWindowController::AutoNumberingWindowController(Preferences& preferences,
                                                             QWidget* parent)
    : QDialog(parent),
      preferences_(preferences),
      integerFormatter_(new IntegerNumberFormatter(this)) {
    setWindowTitle(tr("Assign Track Numbers"));
    // Every widget exists once construction ends, so the accessors never return null. The boxes'
    // states and the fields' texts are set only later, in windowDidLoad().
    buildControls();
}

AutoNumberingWindowController::~AutoNumberingWindowController() = default;

QCheckBox* AutoNumberingWindowController::makeCheckBox(const QString& title,
                                                       const char* identifier) {
    auto* box = new QCheckBox(title, this);
    // check() and optionBoxes() match boxes by this name, so each identifier must differ from the
    // others.
    box->setObjectName(QString::fromLatin1(identifier));
    box->setAccessibleName(title);
    // toggled also fires on a programmatic setChecked, which is why windowDidLoad() blocks each
    // box's signals while filling it.
    connect(box, &QCheckBox::toggled, this, [this, box] { check(box); });
    return box;
}

QLineEdit* AutoNumberingWindowController::makeNumberField(const QString& accessibleName,
                                                          const char* identifier) {
    auto* field = new QLineEdit(this);
    // controlTextDidChange() finds the count by this name, so each of the four fields needs its
    // own.
    field->setObjectName(QString::fromLatin1(identifier));
    field->setAccessibleName(accessibleName);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(kNumberFieldWidth);
    return field;
}

void AutoNumberingWindowController::buildControls() {
    checkTrackNumbers_ = makeCheckBox(tr("Number tracks"), "checkTrackNumbers");
    trackBeginAtField_ = makeNumberField(tr("First track number"), "trackBeginAtField");
    trackCheckTotal_ = makeCheckBox(tr("Track total:"), "trackCheckTotal");
    trackTotalField_ = makeNumberField(tr("Track total"), "trackTotalField");
    trackCheckLeadingZeros_ =
        makeCheckBox(tr("Track numbers with leading zeros"), "trackCheckLeadingZeros");
    trackCheckReset_ = makeCheckBox(tr("Restart track numbers in every folder"), "trackCheckReset");
    checkDiscNumbers_ = makeCheckBox(tr("Number discs"), "checkDiscNumbers");
    discBeginAtField_ = makeNumberField(tr("First disc number"), "discBeginAtField");
    discCheckTotal_ = makeCheckBox(tr("Disc total:"), "discCheckTotal");
    discTotalField_ = makeNumberField(tr("Disc total"), "discTotalField");
    discCheckLeadingZeros_ =
        makeCheckBox(tr("Disc numbers with leading zeros"), "discCheckLeadingZeros");

    const auto responses = vlconversiondialog::makeResponseButtons(this, tr("Assign"));
    cancelButton_ = responses.cancel;
    assignButton_ = responses.confirm;
    // The confirm button is titled Assign here and gets its own object name, which the other
    // controls do not share.
    assignButton_->setObjectName(QStringLiteral("assignButton"));
    connect(assignButton_, &QPushButton::clicked, this, &AutoNumberingWindowController::assign);
    connect(cancelButton_, &QPushButton::clicked, this, &AutoNumberingWindowController::cancel);

    auto* trackBeginLabel = new QLabel(tr("Begin at:"), this);
    trackBeginLabel->setBuddy(trackBeginAtField_);
    auto* discBeginLabel = new QLabel(tr("Begin at:"), this);
    discBeginLabel->setBuddy(discBeginAtField_);

    // Two columns under each main box: the option and, where it has one, its number.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // Column 0 only indents: the two main boxes span all three columns, and this minimum width
    // pushes the sub-options to the right.
    grid->setColumnMinimumWidth(0, 16);
    int row = 0;
    grid->addWidget(checkTrackNumbers_, row++, 0, 1, 3);
    grid->addWidget(trackBeginLabel, row, 1);
    grid->addWidget(trackBeginAtField_, row++, 2);
    grid->addWidget(trackCheckTotal_, row, 1);
    grid->addWidget(trackTotalField_, row++, 2);
    grid->addWidget(trackCheckLeadingZeros_, row++, 1, 1, 2);
    grid->addWidget(trackCheckReset_, row++, 1, 1, 2);
    // An empty 8-pixel row separates the track group from the disc group.
    grid->setRowMinimumHeight(row++, 8);
    grid->addWidget(checkDiscNumbers_, row++, 0, 1, 3);
    grid->addWidget(discBeginLabel, row, 1);
    grid->addWidget(discBeginAtField_, row++, 2);
    grid->addWidget(discCheckTotal_, row, 1);
    grid->addWidget(discTotalField_, row++, 2);
    grid->addWidget(discCheckLeadingZeros_, row++, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(assignButton_);
    grid->setRowMinimumHeight(row++, 8);
    grid->addLayout(buttons, row, 0, 1, 3);
    // Column 1 takes the spare width, so the fixed-width number fields in column 2 sit at the
    // right edge.
    grid->setColumnStretch(1, 1);
}

std::array<QCheckBox*, vlautonumbering::kOptionCount> AutoNumberingWindowController::optionBoxes()
    const {
    // This order must match enum Option and kOptionKeys, because windowDidLoad() and check() turn
    // the index straight into an Option.
    return {checkTrackNumbers_, trackCheckTotal_, trackCheckLeadingZeros_, trackCheckReset_,
            checkDiscNumbers_,  discCheckTotal_,  discCheckLeadingZeros_};
}

void AutoNumberingWindowController::windowDidLoad() {
    // The guard stops a second call from connecting each field's textEdited again, which would run
    // controlTextDidChange() twice for every edit.
    if (loaded_)
        return;
    loaded_ = true;
    const auto boxes = optionBoxes();
    // The boxes show the stored options; only a change the user makes is stored.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QSignalBlocker quiet(boxes[i]);
        boxes[i]->setChecked(vlautonumbering::storedOption(preferences_, Option(i)));
    }

    showNumber(*trackBeginAtField_, numbers_.trackBeginAt);
    showNumber(*trackTotalField_, numbers_.trackTotal);
    showNumber(*discBeginAtField_, numbers_.discBeginAt);
    // No folder group to count: the field stays empty rather than offering 0 discs.
    if (numbers_.discTotal >= 1)
        showNumber(*discTotalField_, numbers_.discTotal);
    // Only textEdited is connected, which typing emits but setText does not, so the texts shown
    // above never feed back into the counts.
    for (QLineEdit* field :
         {trackBeginAtField_, trackTotalField_, discBeginAtField_, discTotalField_}) {
        field->setValidator(integerFormatter_);
        connect(field, &QLineEdit::textEdited, this,
                [this, field] { controlTextDidChange(field); });
    }
    // Needed here because blocking the boxes' signals kept check() from enabling the controls to
    // match.
    enableControls();
}

int AutoNumberingWindowController::runModal() {
    windowDidLoad();
    return exec();
}

AutoNumberingSettings AutoNumberingWindowController::loadSettings(
    std::int64_t defaultTrackTotal, std::int64_t defaultDiscTotal) const {
    // The options are read from the preferences at call time, not from the boxes. They agree with
    // the boxes only because every click stores its option at once.
    return vlautonumbering::settings(preferences_, numbers_, defaultTrackTotal, defaultDiscTotal);
}

// Boxes are told apart by their identifiers, in the order of the options.
void AutoNumberingWindowController::check(QObject* sender) {
    if (const auto* button = qobject_cast<QAbstractButton*>(sender)) {
        const auto boxes = optionBoxes();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // The match is by object name, not by pointer: any button named like one of the seven
            // boxes stores that box's option with its own checked state.
            if (boxes[i]->objectName() == button->objectName()) {
                vlautonumbering::storeOption(preferences_, Option(i), button->isChecked());
                break;
            }
        }
    }
    enableControls();
}

void AutoNumberingWindowController::controlTextDidChange(QObject* sender) {
    const auto* field = qobject_cast<QLineEdit*>(sender);
    if (!field)
        return;
    const std::pair<QLineEdit*, std::int64_t*> targets[] = {
        {trackBeginAtField_, &numbers_.trackBeginAt},
        {trackTotalField_, &numbers_.trackTotal},
        {discBeginAtField_, &numbers_.discBeginAt},
        {discTotalField_, &numbers_.discTotal},
    };
    // The loop stops at the first name match, so a field outside these four changes no count.
    for (const auto& [candidate, value] : targets) {
        if (candidate->objectName() == field->objectName()) {
            *value = vlautonumbering::integerValue(field->text());
            return;
        }
    }
}

// With restarting per folder each folder's size is its track total, so the typed total would
// go unused: its field is off then.
void AutoNumberingWindowController::enableControls() {
    const bool tracks = checkTrackNumbers_->isChecked();
    const bool discs = checkDiscNumbers_->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(trackBeginAtField_), static_cast<QWidget*>(trackCheckTotal_),
          static_cast<QWidget*>(trackCheckLeadingZeros_), static_cast<QWidget*>(trackCheckReset_)})
        control->setEnabled(tracks);
    // Example: with tracks, the total box and restarting all on, the total field is disabled while
    // its check box stays enabled.
    trackTotalField_->setEnabled(tracks && trackCheckTotal_->isChecked() &&
                                 !trackCheckReset_->isChecked());
    for (QWidget* control :
         {static_cast<QWidget*>(discBeginAtField_), static_cast<QWidget*>(discCheckTotal_),
          static_cast<QWidget*>(discCheckLeadingZeros_)})
        control->setEnabled(discs);
    // Discs have no per-folder restart, so their total field follows only the two boxes.
    discTotalField_->setEnabled(discs && discCheckTotal_->isChecked());
    // Assign needs at least one kind of number to write.
    assignButton_->setEnabled(tracks || discs);
    // A field's label greys out with its field, so an unused "Begin at:" does not look active.
    for (QLabel* label : findChildren<QLabel*>()) {
        // Labels without a buddy are left alone; of the labels built here, only the two Begin at
        // labels have buddies.
        if (const QWidget* field = label->buddy())
            label->setEnabled(field->isEnabled());
    }
}

void AutoNumberingWindowController::assign() {
    // done() ends exec() with this code, which runModal() passes on to its caller.
    done(vlconversiondialog::convertResponse);
}

void AutoNumberingWindowController::cancel() {
    done(vlconversiondialog::cancelResponse);
}

void AutoNumberingWindowController::reject() {
    // Escape arrives here, so routing it through cancel() gives the same result code as the Cancel
    // button.
    cancel();
}

void AutoNumberingWindowController::closeEvent(QCloseEvent* event) {
    // Closing the window while it is shown ends the modal loop with the cancel code. Once done()
    // has hidden the dialog, a later close only accepts the event.
    if (isVisible())
        done(vlconversiondialog::cancelResponse);
    event->accept();
}
