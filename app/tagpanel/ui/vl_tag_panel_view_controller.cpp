#include "tagpanel/ui/vl_tag_panel_view_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "base/ui/vl_eliding_line_edit.h"
#include "base/ui/vl_one_line_input.h"
#include "base/vl_bridge_qt.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences.h"
#include "settings/vl_tag_panel_placeholders.h"
#include "tagpanel/ui/vl_tag_panel_cover_section_view.h"
#include "tagpanel/ui/vl_tag_panel_line_layout.h"
#include "tagpanel/ui/vl_text_view.h"
#include "tagpanel/vl_tag_panel_completion.h"
#include "tagpanel/vl_tag_panel_edit_record.h"
#include "tagpanel/vl_tag_panel_merge.h"

namespace {

constexpr int kPanelInset = 15;
constexpr int kCellSpacing = 8;
constexpr int kLabelSpacing = 3;
constexpr int kComboHeight = 20;

const QString kFieldsDidChange = QStringLiteral("TagPanelFieldsDidChange");

// Undo and Redo keys typed in a row go to the window's Edit > Undo and Redo, which take back the
// typing of the whole panel: the field's own undo would change its text alone, behind the
// panel's edit record.
class WindowUndoKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Undo) && !key->matches(QKeySequence::Redo))
            return false;
        // Not taken by the field: the window's shortcut gets the key.
        event->ignore();
        return true;
    }
};

void sendUndoKeysToWindow(QWidget* field) {
    field->installEventFilter(new WindowUndoKeys(field));
}

VLTagPanelLineLayout* makeLine(QWidget* owner) {
    auto* line = new VLTagPanelLineLayout(owner);
    line->setSpacing(kCellSpacing);
    line->setContentsMargins(0, 0, 0, 0);
    return line;
}

// The width at which the combo box shows the text whole: what its line edit needs, and what the
// style draws around the edit field (frame and arrow).
int comboWidthShowing(const QComboBox& combo, const VLElidingLineEdit& edit, const QString& text) {
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = true;
    option.rect = QRect(0, 0, 1000, combo.height());
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, &combo);
    return edit.widthShowingWhole(text) + option.rect.width() - field.width();
}

// What a combo row needs at least: room for the wider of the two markers it offers.
int comboMinimumWidth(const QComboBox& combo, const VLElidingLineEdit& edit) {
    return std::max(comboWidthShowing(combo, edit, keepPlaceholder()),
                    comboWidthShowing(combo, edit, blankPlaceholder()));
}

}  // namespace

VLTagPanelViewController::VLTagPanelViewController(
    VLMetadataService& service, Preferences& preferences, VLNotificationCenter& notifications,
    std::unique_ptr<VLTagPanelCoverSection> coverSection, QWidget* parent)
    : QWidget(parent),
      service_(service),
      preferences_(preferences),
      coverSection_(coverSection
                        ? std::move(coverSection)
                        : std::make_unique<VLTagPanelCoverSectionView>(service, preferences)) {
    setAccessibleName(tr("Tag Panel"));
    scrollView_ = new QScrollArea(this);
    scrollView_->setWidgetResizable(true);
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area only holds the rows: Tab goes from field to field (each scrolled into view as
    // it takes the keyboard), never to the area itself, which a screen reader could not name.
    scrollView_->setFocusPolicy(Qt::NoFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scrollView_);

    fieldsView_ = new QWidget;
    fieldsLayout_ = new QVBoxLayout(fieldsView_);
    fieldsLayout_->setContentsMargins(kPanelInset, kPanelInset, kPanelInset, kPanelInset);
    scrollView_->setWidget(fieldsView_);

    coverSection_->setEditedHandler([this] { setDirty(true); });
    layoutTagFields();
    placeCoverSection();
    mergedMeta({});

    notifications.addObserver(kFieldsDidChange, this, [this](const VLNotification&) {
        if (!beforeRebuild_) {
            rebuildFields();
            return;
        }
        QPointer<VLTagPanelViewController> self(this);
        beforeRebuild_([self] {
            if (self)
                self->rebuildFields();
        });
    });
}

VLTagPanelViewController::~VLTagPanelViewController() {
    // The cover section's view belongs to the section, not to the layout.
    if (QWidget* view = coverSection_->view())
        view->setParent(nullptr);
}

// ---- Rows and layout ---------------------------------------------------------------------------

void VLTagPanelViewController::layoutTagFields() {
    rows_ = tagPanelRows(preferences_.loadTagPanelFields());
    genreFieldKey_ = tagPanelGenreRowIdentifier(rows_);
    tagFields_.clear();
    for (const VLTagPanelRow& row : rows_) {
        TagPanelField field;
        field.row = row;
        tagFields_.append(field);
        makeTagField(tagFields_.last());
    }
    for (const VLTagPanelLine& line : tagPanelLines(rows_)) {
        auto* lineView = new QWidget(fieldsView_);
        VLTagPanelLineLayout* cells = makeLine(lineView);
        if (line.cells.isEmpty())
            lineView->setFixedHeight(kCellSpacing);
        for (const VLTagPanelCell& cell : line.cells) {
            const TagPanelField& field = tagFields_[cell.row];
            std::function<int()> minimumWidth;
            if (QPointer<QComboBox> combo = field.fieldCombo) {
                QPointer<VLElidingLineEdit> edit = field.fieldEdit;
                minimumWidth = [combo, edit] {
                    return combo && edit ? comboMinimumWidth(*combo, *edit) : 0;
                };
            }
            cells->addCell(makeCell(field), cell.share, std::move(minimumWidth));
        }
        fieldsLayout_->addWidget(lineView);
    }
    valuesCache_.clear();
    for (const VLTagPanelRow& row : rows_) valuesCache_.insert(row.identifier, {});
}

void VLTagPanelViewController::makeTagField(TagPanelField& field) {
    if (field.row.isSeparator())
        return;  // a separator line has no control
    switch (field.row.type()) {
        case VLTagPanelFieldType::combo:
            makeComboField(field);
            break;
        case VLTagPanelFieldType::check:
            makeCheckField(field);
            break;
        case VLTagPanelFieldType::multi:
            makeMultiField(field);
            break;
    }
    if (field.row.type() != VLTagPanelFieldType::check) {
        // Doubled ampersands: a label with a buddy would take a single one for a mnemonic.
        QString text = field.row.config.name;
        text.replace(QStringLiteral("&"), QStringLiteral("&&"));
        field.label = new QLabel(text + u':');
        field.label->setMinimumWidth(1);
    }
}

void VLTagPanelViewController::makeComboField(TagPanelField& field) {
    const qsizetype index = tagFields_.size() - 1;
    auto* combo = new QComboBox;
    combo->setObjectName(field.row.identifier);
    combo->setEditable(true);
    // Without the focus a narrow row shows "< keep >" whole or shortened in the middle, not
    // scrolled to its end.
    auto* edit = new VLElidingLineEdit;
    combo->setLineEdit(edit);
    // The box hands the keys it has to its line edit without the edit's filters.
    sendUndoKeysToWindow(combo);
    sendUndoKeysToWindow(edit);
    // One line: pasted and dropped line breaks become spaces.
    VLOneLineInput::install(edit);
    field.fieldEdit = edit;
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);  // completion by hand, see comboTextEdited
    // A screen reader hears the box by its text and its label (the buddy, see makeCell); the
    // line edit inside it, which has no label of its own, by the row's name.
    edit->setAccessibleName(field.row.config.name);
    combo->setFixedHeight(std::max(kComboHeight, combo->sizeHint().height()));
    combo->setEnabled(false);
    connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
            [this, index](const QString& text) { comboTextEdited(index, text); });
    connect(combo, &QComboBox::activated, combo,
            [this, index](int item) { comboActivated(index, item); });
    field.fieldCombo = combo;
}

void VLTagPanelViewController::makeCheckField(TagPanelField& field) {
    const qsizetype index = tagFields_.size() - 1;
    auto* check = new QCheckBox(field.row.config.name);
    check->setObjectName(field.row.identifier);
    check->setMinimumWidth(1);
    check->setEnabled(false);
    // Every change the user makes counts (a click, Space, a screen reader's Toggle); the panel's
    // own showing of the files' values does not.
    connect(check, &QCheckBox::stateChanged, check, [this, index] {
        if (!filling_)
            checkFieldClicked(index);
    });
    field.fieldCheck = check;
}

void VLTagPanelViewController::makeMultiField(TagPanelField& field) {
    const qsizetype index = tagFields_.size() - 1;
    auto* text = new VLTextView;
    text->setObjectName(field.row.identifier);
    sendUndoKeysToWindow(text);
    text->setEnabled(false);
    connect(text, &QPlainTextEdit::textChanged, text, [this, index] { multiTextChanged(index); });
    field.fieldMulti = text;
}

QWidget* VLTagPanelViewController::makeCell(const TagPanelField& field) {
    auto* cell = new QWidget;
    // Cells share the line by their stretch factors alone, whatever their contents ask for.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QWidget* control = this->control(field.row.identifier);
    if (field.label) {
        // The label names its field for a screen reader (and gives it the label's mnemonic).
        field.label->setBuddy(control);
        auto* stack = new QVBoxLayout(cell);
        stack->setSpacing(kLabelSpacing);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->addWidget(field.label);
        stack->addWidget(control);
    } else {
        auto* stack = new QHBoxLayout(cell);
        stack->setContentsMargins(0, 0, 0, kLabelSpacing);
        stack->addWidget(control, 0, Qt::AlignBottom);
    }
    return cell;
}

void VLTagPanelViewController::placeCoverSection() {
    if (QWidget* view = coverSection_->view())
        fieldsLayout_->addWidget(view);
    // The rows and the square cover take the heights they ask for at the panel's width, the
    // space left over stays empty below them. (Aligning the layout to the top instead sizes it
    // for its preferred width, far narrower than the panel, which squeezes every row.)
    fieldsLayout_->addStretch(1);
}

QWidget* VLTagPanelViewController::control(const QString& identifier) const {
    for (const TagPanelField& field : tagFields_) {
        if (field.row.identifier != identifier)
            continue;
        if (field.fieldCombo)
            return field.fieldCombo;
        if (field.fieldCheck)
            return field.fieldCheck;
        return field.fieldMulti;
    }
    return nullptr;
}

void VLTagPanelViewController::rebuildFields() {
    const bool enabled = coverSection_->coversEnabled();
    const bool dirty = isDirty_;
    const CVLMetaData edits = editRecord(RowTextUse::redisplay);

    QWidget* coverView = coverSection_->view();
    while (QLayoutItem* item = fieldsLayout_->takeAt(0)) {
        if (item->widget() == coverView)
            coverView->setParent(nullptr);
        else
            delete item->widget();
        delete item;
    }
    layoutTagFields();
    placeCoverSection();

    // The rows show the collected edits; the cover section keeps its covers and its state, so
    // that a rebuild in the "Various covers" state cannot turn a later save into the removal of
    // every selected file's covers.
    const VLTagPanelDisplay display = mergeSelection(rows_, {edits}, service_.metaDataStore(),
                                                     tagPanelOfferedGenres(preferences_));
    showFields(display.merged, display.valueLists);
    setFieldsEnabled(enabled);
    setDirty(dirty);
}

void VLTagPanelViewController::setDirty(bool dirty) {
    // New edits replace those taken back, as new typing ends what Redo could put back.
    if (dirty)
        undoneTyping_.reset();
    if (isDirty_ == dirty)
        return;
    isDirty_ = dirty;
    emit dirtyChanged(dirty);
}

void VLTagPanelViewController::setFieldsEnabled(bool enabled) {
    for (const TagPanelField& field : tagFields_) {
        if (QWidget* control = this->control(field.row.identifier))
            control->setEnabled(enabled);
    }
    coverSection_->setCoversEnabled(enabled);
}

void VLTagPanelViewController::focusFirstField() {
    for (const TagPanelField& field : tagFields_) {
        if (QWidget* control = this->control(field.row.identifier)) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// ---- Display ------------------------------------------------------------------------------------

void VLTagPanelViewController::mergedMeta(const std::vector<CVLMetaData>& records) {
    const VLTagPanelDisplay display = mergeSelection(rows_, records, service_.metaDataStore(),
                                                     tagPanelOfferedGenres(preferences_));
    showFields(display.merged, display.valueLists);
    setFieldsEnabled(display.enabled);
    coverSection_->showCovers(display.merged, display.mergeCovers, display.coverFolderPath);
    setDirty(false);
    undoneTyping_.reset();
}

void VLTagPanelViewController::showUnsavedEdits(const std::vector<CVLMetaData>& records,
                                                const VLTagPanelEdits& edits) {
    const VLTagPanelDisplay display = mergeUnsavedEdit(
        rows_, records, edits.meta, service_.metaDataStore(), tagPanelOfferedGenres(preferences_));
    showFields(display.merged, display.valueLists);
    setFieldsEnabled(display.enabled);
    coverSection_->showCovers(edits.meta, edits.mergeCovers, display.coverFolderPath);
    setDirty(true);
}

void VLTagPanelViewController::clearFields() {
    for (TagPanelField& field : tagFields_) {
        valuesCache_.insert(field.row.identifier, {});
        field.shownValue.clear();
        field.clicked = false;
        field.lastTyped.clear();
        if (field.fieldCombo) {
            field.fieldCombo->clear();
            field.fieldCombo->setEditText(QString());
        }
        if (field.fieldCheck) {
            field.fieldCheck->setTristate(false);
            field.fieldCheck->setCheckState(Qt::Unchecked);
        }
        if (field.fieldMulti)
            field.fieldMulti->setPlainText(QString());
    }
}

void VLTagPanelViewController::showFields(const CVLMetaData& merged,
                                          const QHash<QString, QStringList>& valueLists) {
    filling_ = true;
    clearFields();
    for (TagPanelField& field : tagFields_) {
        const QStringList offered = valueLists.value(field.row.identifier);
        valuesCache_.insert(field.row.identifier, offered);
        const QString value = tagPanelJoinedValue(merged, field.row.config.field);
        const qsizetype position = offered.indexOf(value);
        if (field.fieldCombo) {
            field.fieldCombo->addItems(offered);
            field.fieldCombo->setCurrentIndex(int(position));
            if (position < 0)
                field.fieldCombo->setEditText(QString());
        }
        if (position < 0)
            continue;  // not offered (the empty text): the row stays cleared
        field.shownValue = value;
        if (field.fieldCheck) {
            const VLTagPanelCheckState state = tagPanelCheckState(value);
            field.fieldCheck->setTristate(state == VLTagPanelCheckState::mixed);
            field.fieldCheck->setCheckState(state == VLTagPanelCheckState::mixed
                                                ? Qt::PartiallyChecked
                                            : state == VLTagPanelCheckState::on ? Qt::Checked
                                                                                : Qt::Unchecked);
        }
        if (field.fieldMulti)
            field.fieldMulti->setPlainText(value);
    }
    filling_ = false;
}

// ---- Undo and Redo of the typing --------------------------------------------------------------

QStringList VLTagPanelViewController::pathsOf(const std::vector<CVLMetaData>& records) {
    QStringList paths;
    for (const CVLMetaData& record : records) paths.append(vlbridge::infoGetFilepath(record));
    return paths;
}

void VLTagPanelViewController::undoTyping(const std::vector<CVLMetaData>& records) {
    if (!isDirty_)
        return;
    UndoneTyping undone{makeEditedMeta(), pathsOf(records), service_.pendingCoverSettings()};
    service_.clearPendingCoverSettings();
    mergedMeta(records);
    undoneTyping_ = std::move(undone);
}

bool VLTagPanelViewController::canRedoTyping(const std::vector<CVLMetaData>& records) const {
    return undoneTyping_ && !isDirty_ && !records.empty() &&
           undoneTyping_->paths == pathsOf(records);
}

void VLTagPanelViewController::redoTyping(const std::vector<CVLMetaData>& records) {
    if (!canRedoTyping(records))
        return;
    const UndoneTyping undone = *std::exchange(undoneTyping_, std::nullopt);
    service_.setCommonCoverType(undone.coverSettings.type);
    service_.setCommonCoverDescription(undone.coverSettings.description);
    service_.setCommonCoverAdjustAction(undone.coverSettings.adjustAction);
    showUnsavedEdits(records, undone.edits);
}

// ---- Edits --------------------------------------------------------------------------------------

QString VLTagPanelViewController::rowText(const TagPanelField& field, RowTextUse use) const {
    if (field.fieldCombo)
        return field.fieldCombo->currentText();
    if (field.fieldMulti)
        return field.fieldMulti->toPlainText();
    if (!field.fieldCheck)
        return {};
    const Qt::CheckState checkState = field.fieldCheck->checkState();
    const VLTagPanelCheckState state = checkState == Qt::PartiallyChecked
                                           ? VLTagPanelCheckState::mixed
                                       : checkState == Qt::Checked ? VLTagPanelCheckState::on
                                                                   : VLTagPanelCheckState::off;
    if (use == RowTextUse::redisplay && !field.clicked && state != VLTagPanelCheckState::mixed)
        return field.shownValue;
    return tagPanelCheckText(state, field.clicked, field.shownValue);
}

CVLMetaData VLTagPanelViewController::editRecord(RowTextUse use) const {
    QList<VLTagPanelRowText> texts;
    for (const TagPanelField& field : tagFields_)
        texts.append({field.row.config.field, rowText(field, use)});
    return makeTagPanelEditRecord(texts, coverSection_->currentCovers(), service_.metaDataStore());
}

VLTagPanelEdits VLTagPanelViewController::makeEditedMeta() const {
    return {editRecord(RowTextUse::editRecord), coverSection_->mergeCovers()};
}

void VLTagPanelViewController::comboTextEdited(qsizetype index, const QString& text) {
    if (filling_)
        return;
    TagPanelField& field = tagFields_[index];
    if (text != keepPlaceholder())
        setDirty(true);
    // Complete only while the user adds at the end, so that deleting the completed part works.
    const bool grew = text.size() > field.lastTyped.size() && text.startsWith(field.lastTyped);
    field.lastTyped = text;
    QLineEdit* edit = field.fieldCombo->lineEdit();
    if (!grew || edit->cursorPosition() != text.size())
        return;
    const std::optional<QString> completion = tagPanelCompletion(
        valuesCache_.value(field.row.identifier), text, field.row.identifier == genreFieldKey_);
    if (!completion || *completion == text)
        return;
    edit->setText(*completion);
    edit->setSelection(int(text.size()), int(completion->size() - text.size()));
}

void VLTagPanelViewController::comboActivated(qsizetype index, int item) {
    if (filling_ || item < 0)
        return;
    const QStringList& offered = valuesCache_[tagFields_[index].row.identifier];
    if (item < offered.size() && offered[item] != keepPlaceholder())
        setDirty(true);
    tagFields_[index].lastTyped = tagFields_[index].fieldCombo->currentText();
}

void VLTagPanelViewController::checkFieldClicked(qsizetype index) {
    TagPanelField& field = tagFields_[index];
    field.clicked = true;
    if (field.fieldCheck->checkState() != Qt::PartiallyChecked)
        setDirty(true);
}

void VLTagPanelViewController::multiTextChanged(qsizetype index) {
    if (filling_)
        return;
    if (tagFields_[index].fieldMulti->toPlainText() != keepPlaceholder())
        setDirty(true);
}
