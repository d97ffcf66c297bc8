// The settings dialog of Adjust Cover: the image format, the compression with its quality label,
// an optional size with its mode, and the scaling. Given a cover and its payload (from the tag
// panel), it previews the adjusted cover's pixel size and byte count.
//
// The preview runs 150 ms after the last change (a quick series computes once) on the global
// thread pool, over copies of the settings, the cover and the payload. Each job carries a
// generation number; only the newest job's text is shown, so a slow older job never shows the
// size of settings no longer chosen, and a job that ends after the dialog is gone shows nothing.
//
// OK is enabled while the size box is off or the size is above 0; it writes the settings into the
// action as version 2. No histories, no custom field.
#pragma once

#include <QTimer>
#include <optional>

#include "actioneditors/ui/vl_action_window_controller.h"
#include "actioneditors/vl_action_editor_inputs.h"
#include "bridge/cvl_metadata.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;

class VLActionAdjustCoverWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    static constexpr int kPreviewDelayMilliseconds = 150;

    VLActionAdjustCoverWindowController(VLActionAdjustCover& action, bool usePreviousInput,
                                        Preferences& preferences, QWidget* parent = nullptr,
                                        std::optional<CVLMetaDataCover> cover = std::nullopt,
                                        std::optional<CVLMetaDataCoverData> coverData = std::nullopt);

    QComboBox* typePopUp() const { return typePopUp_; }
    QSlider* compressionSlider() const { return compressionSlider_; }
    QLabel* compressionLabel() const { return compressionLabel_; }
    QCheckBox* sizeCheckBox() const { return sizeCheckBox_; }
    QLineEdit* sizeTextField() const { return sizeTextField_; }
    QComboBox* sizeModePopUp() const { return sizeModePopUp_; }
    QComboBox* scalingModePopUp() const { return scalingModePopUp_; }
    QLabel* previewLabel() const { return previewLabel_; }
    const vlactioninput::AdjustCoverInputs& inputs() const { return inputs_; }

    // The timer that starts the next preview job.
    QTimer& previewTimer() { return previewTimer_; }
    // Starts the pending preview job now instead of at the timer's end; nothing when none waits.
    void startPendingPreview();
    // How many preview jobs were started.
    int previewJobsStarted() const { return generation_; }
    // A job's result: shown only when it is the newest job's.
    void previewFinished(int generation, const QString& text);

protected:
    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void readControls() override;
    void storeLastInput() override;
    void writeAction() override;

private:
    void controlsChanged();
    void schedulePreview();
    void startPreviewJob();

    VLActionAdjustCover& action_;
    vlactioninput::AdjustCoverInputs inputs_;
    std::optional<CVLMetaDataCover> cover_;
    std::optional<CVLMetaDataCoverData> coverData_;
    QTimer previewTimer_;
    int generation_ = 0;

    QComboBox* typePopUp_ = nullptr;
    QSlider* compressionSlider_ = nullptr;
    QLabel* compressionLabel_ = nullptr;
    QCheckBox* sizeCheckBox_ = nullptr;
    QLineEdit* sizeTextField_ = nullptr;
    QComboBox* sizeModePopUp_ = nullptr;
    QComboBox* scalingModePopUp_ = nullptr;
    QLabel* previewLabel_ = nullptr;
};
