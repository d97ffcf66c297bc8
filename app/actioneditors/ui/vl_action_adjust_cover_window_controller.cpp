/*
 * Runs the Adjust Cover settings dialog: it builds the format, compression, size and scaling
 * controls, keeps `inputs_` in step with every control change, and previews the adjusted cover.
 * Each change goes through `controlsChanged`, which re-evaluates OK and restarts a single-shot
 * timer. The timer's timeout starts a pool job over copies of the inputs, the cover and its data.
 * The job posts its text back to the main thread, where it is shown only if its generation is
 * still the newest. No preview runs unless both the cover and its data were passed in.
 */
#include "actioneditors/ui/vl_action_adjust_cover_window_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include "base/vl_interface_formatters.h"
#include "platform/vl_serial_queue.h"
#include "platform/vl_thread_pool.h"
#include "settings/preferences.h"

using namespace vlactioninput;

namespace {

// Turns enum entries into pop-up items whose value is stored as qint64, so that `readPopUp` can
// read it back with `toLongLong`; for example {"PNG", Type::png} becomes ("PNG",
// qint64(Type::png)).
template <typename E>
std::vector<std::pair<QString, QVariant>> items(
    std::initializer_list<std::pair<QString, E>> entries) {
    std::vector<std::pair<QString, QVariant>> list;
    for (const auto& [title, value] : entries)
        list.emplace_back(title, qint64(value));
    return list;
}

template <typename E>
void readPopUp(const QComboBox* popUp, E& value) {
    // Leaves `value` unchanged when nothing is selected or the item carries no data.
    if (popUp->currentIndex() < 0 || !popUp->currentData().isValid())
        return;
    // Also leaves `value` unchanged when `fromRawSetting` does not accept the raw number; the null
    // pointer only selects the enum type for the overload.
    if (const auto decoded = fromRawSetting(popUp->currentData().toLongLong(), static_cast<E*>(nullptr)))
        value = *decoded;
}

// The size field's number; an empty field (or one that reads as no number) is 0.
qint64 sizeOf(const QLineEdit* field) {
    bool ok = false;
    // For example "250" gives 250, while "" or "abc" fails to parse and gives 0.
    const qint64 size = field->text().toLongLong(&ok);
    return ok ? size : 0;
}

}  // namespace

VLActionAdjustCoverWindowController::VLActionAdjustCoverWindowController(
    VLActionAdjustCover& action, bool usePreviousInput, Preferences& preferences, QWidget* parent,
    std::optional<CVLMetaDataCover> cover, std::optional<CVLMetaDataCoverData> coverData)
    : VLActionWindowController(preferences, usePreviousInput, tr("Adjust Cover"), parent),
      action_(action),
      inputs_(AdjustCoverInputs::of(action)),
      cover_(std::move(cover)),
      coverData_(std::move(coverData)) {
    // Because the timer is single-shot and `start()` restarts it, a quick series of changes
    // produces one timeout and so one job.
    previewTimer_.setSingleShot(true);
    previewTimer_.setInterval(kPreviewDelayMilliseconds);
    // The timeout starts the job directly; `startPendingPreview` reaches the same method early.
    connect(&previewTimer_, &QTimer::timeout, this,
            &VLActionAdjustCoverWindowController::startPreviewJob);

    using Type = VLActionAdjustCoverType;
    using Scaling = VLActionAdjustCoverScalingMode;
    using SizeMode = VLActionAdjustCoverSizeMode;
    typePopUp_ = makePopUp(items<Type>(
        {{tr("Original"), Type::original}, {QStringLiteral("JPEG"), Type::jpeg},
         {QStringLiteral("PNG"), Type::png}}));
    compressionSlider_ = new QSlider(Qt::Horizontal, this);
    // This range matches the clamp in `fillControls`, so the slider never receives a value it
    // would silently adjust.
    compressionSlider_->setRange(0, 100);
    compressionLabel_ = new QLabel(this);
    compressionLabel_->setMinimumWidth(110);
    sizeCheckBox_ = makeCheckBox(tr("Size:"));
    sizeTextField_ = new QLineEdit(this);
    sizeTextField_->setValidator(new IntegerNumberFormatter(sizeTextField_));
    sizeTextField_->setAccessibleName(tr("Size"));
    sizeTextField_->setMaximumWidth(80);
    sizeModePopUp_ = makePopUp(
        items<SizeMode>({{tr("max. size"), SizeMode::max}, {tr("min. size"), SizeMode::min}}));
    scalingModePopUp_ = makePopUp(items<Scaling>({{tr("Scale proportionally"), Scaling::scaleProportionally},
                                                  {tr("Scale to square"), Scaling::scaleToSquare},
                                                  {tr("Crop to square"), Scaling::cropToSquare}}));
    previewLabel_ = new QLabel(this);
    previewLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    addRow(tr("Format:"), typePopUp_);
    auto* compression = new QHBoxLayout;
    compression->addWidget(compressionSlider_, 1);
    compression->addWidget(compressionLabel_);
    auto* compressionTitle = new QLabel(tr("Compression:"), this);
    compressionTitle->setBuddy(compressionSlider_);
    form()->addRow(compressionTitle, compression);
    auto* size = new QHBoxLayout;
    size->addWidget(sizeCheckBox_);
    size->addWidget(sizeTextField_);
    size->addWidget(sizeModePopUp_);
    size->addStretch();
    addRow(size);
    // The size rule's box shows its choice beside the check box, with no label of its own; a
    // screen reader hears this one, never shown, with the choice.
    auto* sizeModeLabel = new QLabel(tr("Size rule:"), this);
    sizeModeLabel->setBuddy(sizeModePopUp_);
    sizeModeLabel->hide();
    addRow(tr("Scaling:"), scalingModePopUp_);
    // The preview is read by its own text: a label cannot take the keyboard, so it is no buddy.
    form()->addRow(new QLabel(tr("Preview:"), this), previewLabel_);
}

void VLActionAdjustCoverWindowController::restoreLastInput() {
    inputs_.restore(preferences());
}

void VLActionAdjustCoverWindowController::fillControls() {
    selectValue(typePopUp_, qint64(inputs_.coverType));
    // A stored compression outside 0..100, for example 150, is shown as 100; `inputs_.compression`
    // keeps 150 until the slider moves or `readControls` runs.
    compressionSlider_->setValue(int(std::clamp<qint64>(inputs_.compression, 0, 100)));
    sizeCheckBox_->setChecked(inputs_.isUseSize);
    sizeTextField_->setText(QString::number(inputs_.size));
    selectValue(sizeModePopUp_, qint64(inputs_.sizeMode));
    selectValue(scalingModePopUp_, qint64(inputs_.scalingMode));
    // The label is set from the slider rather than from `inputs_`, so it shows the clamped value.
    compressionLabel_->setText(qualityText(compressionSlider_->value()));
    // The size field and its mode are enabled only while the box is checked; the `toggled` handler
    // below keeps that rule.
    sizeTextField_->setEnabled(inputs_.isUseSize);
    sizeModePopUp_->setEnabled(inputs_.isUseSize);

    // The handlers are connected only after the controls are filled, so filling them neither
    // writes back into `inputs_` nor schedules extra previews.
    connect(compressionSlider_, &QSlider::valueChanged, this, [this](int value) {
        inputs_.compression = value;
        compressionLabel_->setText(qualityText(value));
        controlsChanged();
    });
    connect(sizeCheckBox_, &QCheckBox::toggled, this, [this](bool on) {
        inputs_.isUseSize = on;
        sizeTextField_->setEnabled(on);
        sizeModePopUp_->setEnabled(on);
        controlsChanged();
    });
    connect(sizeTextField_, &QLineEdit::textChanged, this, [this] {
        inputs_.size = sizeOf(sizeTextField_);
        controlsChanged();
    });
    // One handler serves all three pop-ups and rereads all of them, so `inputs_` holds each
    // pop-up's current choice whichever one changed.
    for (QComboBox* popUp : {typePopUp_, sizeModePopUp_, scalingModePopUp_})
        connect(popUp, &QComboBox::currentIndexChanged, this, [this] {
            readPopUp(typePopUp_, inputs_.coverType);
            readPopUp(sizeModePopUp_, inputs_.sizeMode);
            readPopUp(scalingModePopUp_, inputs_.scalingMode);
            controlsChanged();
        });
    // Schedules the first preview for the filled-in settings.
    schedulePreview();
}

void VLActionAdjustCoverWindowController::controlsChanged() {
    // OK is re-evaluated before the preview is scheduled, so the button reflects the new inputs
    // even when no cover is present.
    updateOkButton();
    schedulePreview();
}

// Also after the box changes: OK never confirms the box on with no size.
void VLActionAdjustCoverWindowController::updateOkButton() {
    okButton()->setEnabled(inputs_.canConfirm());
}

void VLActionAdjustCoverWindowController::readControls() {
    readPopUp(typePopUp_, inputs_.coverType);
    readPopUp(scalingModePopUp_, inputs_.scalingMode);
    readPopUp(sizeModePopUp_, inputs_.sizeMode);
    inputs_.compression = compressionSlider_->value();
    inputs_.isUseSize = sizeCheckBox_->isChecked();
    inputs_.size = sizeOf(sizeTextField_);
}

void VLActionAdjustCoverWindowController::storeLastInput() {
    inputs_.store(preferences());
}

void VLActionAdjustCoverWindowController::writeAction() {
    inputs_.writeTo(action_);
}

void VLActionAdjustCoverWindowController::schedulePreview() {
    // The label is cleared right away, so an old size never stands beside new settings. Without a
    // cover or its data, the label stays empty and no timer starts.
    previewLabel_->clear();
    if (!cover_ || !coverData_)
        return;
    previewTimer_.start();
}

void VLActionAdjustCoverWindowController::startPendingPreview() {
    // Does nothing when no timer is waiting, so no job is started twice for one change.
    if (!previewTimer_.isActive())
        return;
    previewTimer_.stop();
    startPreviewJob();
}

void VLActionAdjustCoverWindowController::startPreviewJob() {
    if (!cover_ || !coverData_)
        return;
    // Each job gets the next number. For example, if jobs 1 and 2 are started and job 1 finishes
    // last, its text is dropped because `generation_` is already 2.
    const int generation = ++generation_;
    // The QPointer becomes null once the dialog is destroyed, which the posted callback checks.
    QPointer<VLActionAdjustCoverWindowController> dialog(this);
    // Copies are captured by value, so the job never reads the dialog's members while the user
    // keeps editing on the main thread.
    vlpool::start([dialog, generation, inputs = inputs_, cover = *cover_, data = *coverData_] {
        const QString text = adjustedCoverPreviewText(inputs, cover, data);
        // Back on the main thread; the dialog may be gone by then.
        vlmain::post([dialog, generation, text] {
            if (dialog)
                dialog->previewFinished(generation, text);
        });
    });
}

void VLActionAdjustCoverWindowController::previewFinished(int generation, const QString& text) {
    // An older job's result is ignored, so only the newest settings' preview is shown.
    if (generation == generation_)
        previewLabel_->setText(text);
}
