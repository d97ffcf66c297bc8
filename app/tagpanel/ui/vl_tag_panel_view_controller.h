// The tag panel: one control per configured row ("TagPanelFields"), showing what the selected
// files have in common, and the cover section below the rows. The panel collects the user's
// edits into one edit record for the save.
//
// Rows: a combo box (one line, offering "< keep >", "< blank >" and the files' values), a
// tristate check box, or a multi-line text in which Return starts a new line. The rows are built
// anew on "TagPanelFieldsDidChange", keeping the edits, the covers and `isDirty`.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "model/vl_model_interfaces.h"
#include "tagpanel/vl_tag_panel_cover_section.h"
#include "tagpanel/vl_tag_panel_layout.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class Preferences;
class VLMetadataService;
class VLNotificationCenter;
class VLElidingLineEdit;
class VLTextView;

// The panel's edits: one record for every selected file, and whether its covers replace theirs.
struct VLTagPanelEdits {
    CVLMetaData meta;
    bool mergeCovers = true;
};

class VLTagPanelViewController : public QWidget {
    Q_OBJECT

public:
    // Without a cover section given, the panel makes the cover section view of app/covers.
    VLTagPanelViewController(VLMetadataService& service, Preferences& preferences,
                             VLNotificationCenter& notifications,
                             std::unique_ptr<VLTagPanelCoverSection> coverSection = nullptr,
                             QWidget* parent = nullptr);
    ~VLTagPanelViewController() override;

    // Shows what the records (the selected files, in list order; possibly none) have in common.
    // Edits not yet collected are dropped; afterwards the panel is not dirty.
    void mergedMeta(const std::vector<CVLMetaData>& records);
    // The edit record of the panel as it stands; changes nothing.
    VLTagPanelEdits makeEditedMeta() const;
    // After a save of `edits` that left files of the selection (`records`, read anew) unwritten:
    // the rows show the edits over the files' values, the cover section the edits' covers and
    // their state, and the panel stays dirty, so that Save can try again.
    void showUnsavedEdits(const std::vector<CVLMetaData>& records, const VLTagPanelEdits& edits);

    bool isDirty() const { return isDirty_; }
    // Sets the flag; dirtyChanged() tells of a change at once, so that Save is enabled before
    // the next key arrives.
    void setDirty(bool dirty);

    // ---- Edit > Undo and Redo of the typing --------------------------------------------------

    // Takes back the edits not yet saved (typing, clicks, cover edits) for `records`, the files
    // they were made for: the panel shows the files' values again, not dirty, and keeps the
    // edits with the model's pending cover settings for redoTyping(). Nothing is written.
    void undoTyping(const std::vector<CVLMetaData>& records);
    // Whether redoTyping() can put back the edits taken back: for the same files, and the panel
    // has shown nothing else since (a new selection, a command's end or new typing forget them).
    bool canRedoTyping(const std::vector<CVLMetaData>& records) const;
    bool hasUndoneTyping() const { return undoneTyping_.has_value(); }
    void redoTyping(const std::vector<CVLMetaData>& records);
    void forgetUndoneTyping() { undoneTyping_.reset(); }
    // Edits that Undo took back, with the files they were for and their cover settings.
    struct UndoneTyping {
        VLTagPanelEdits edits;
        QStringList paths;
        VLCoverSettings coverSettings;
    };
    // The hub keeps the edits taken back while the history moves below them (a command's undo
    // and redo show the files anew, which forgets them here), and hands them back once it is
    // where they were taken back, for redoTyping().
    std::optional<UndoneTyping> takeUndoneTyping() { return std::exchange(undoneTyping_, {}); }
    void putBackUndoneTyping(UndoneTyping typing) { undoneTyping_ = std::move(typing); }
    // The files' paths, which name the files edits were made for.
    static QStringList pathsOf(const std::vector<CVLMetaData>& records);

    // Gives the first row's control the keyboard focus.
    void focusFirstField();
    // Builds the rows anew from the settings, keeping edits, covers and `isDirty`.
    void rebuildFields();
    // Asked before "TagPanelFieldsDidChange" builds the rows anew: runs the rebuild it is given
    // when the edits allow it (a hidden row would drop what was typed in it). Without one the
    // rows are built anew at once.
    void setBeforeRebuild(std::function<void(std::function<void()> rebuild)> beforeRebuild) {
        beforeRebuild_ = std::move(beforeRebuild);
    }
    void setFieldsEnabled(bool enabled);

    // ---- For the hub and for tests -----------------------------------------------------------

    const QList<VLTagPanelRow>& rows() const { return rows_; }
    // The control of the row with the identifier ("field-%d"); none for a separator.
    QWidget* control(const QString& identifier) const;
    // The values the row's combo box offers.
    QStringList offeredValues(const QString& identifier) const {
        return valuesCache_.value(identifier);
    }
    VLTagPanelCoverSection& coverSection() { return *coverSection_; }

signals:
    // The dirty flag changed (typing, a click, a cover edit, a save, a new selection).
    void dirtyChanged(bool dirty);

private:
    struct TagPanelField {
        VLTagPanelRow row;
        QLabel* label = nullptr;
        QComboBox* fieldCombo = nullptr;
        VLElidingLineEdit* fieldEdit = nullptr;  // the combo box's line edit
        QCheckBox* fieldCheck = nullptr;
        VLTextView* fieldMulti = nullptr;
        QString shownValue;    // what the last display put into the row
        bool clicked = false;  // a check box clicked since the last display
        QString lastTyped;     // a combo box's text after the user's last keystroke
    };
    // What a row puts into the edit record, and what it stands for when the rows are rebuilt
    // (an unclicked check box shows its value again rather than "< keep >").
    enum class RowTextUse { editRecord, redisplay };

    void layoutTagFields();
    void makeTagField(TagPanelField& field);
    void makeComboField(TagPanelField& field);
    void makeCheckField(TagPanelField& field);
    void makeMultiField(TagPanelField& field);
    QWidget* makeCell(const TagPanelField& field);
    void placeCoverSection();

    void showFields(const CVLMetaData& merged, const QHash<QString, QStringList>& valueLists);
    void clearFields();
    QString rowText(const TagPanelField& field, RowTextUse use) const;
    CVLMetaData editRecord(RowTextUse use) const;

    void comboTextEdited(qsizetype index, const QString& text);
    void comboActivated(qsizetype index, int item);
    void checkFieldClicked(qsizetype index);
    void multiTextChanged(qsizetype index);

    VLMetadataService& service_;
    Preferences& preferences_;
    std::unique_ptr<VLTagPanelCoverSection> coverSection_;

    QScrollArea* scrollView_ = nullptr;
    QWidget* fieldsView_ = nullptr;
    QVBoxLayout* fieldsLayout_ = nullptr;
    QList<VLTagPanelRow> rows_;
    QList<TagPanelField> tagFields_;
    QHash<QString, QStringList> valuesCache_;
    QString genreFieldKey_;
    bool isDirty_ = false;
    std::function<void(std::function<void()> rebuild)> beforeRebuild_;
    std::optional<UndoneTyping> undoneTyping_;
    bool filling_ = false;  // the panel itself changes the controls
};
