/*
 * Stores recent filter texts in preferences and debounces filter requests. scheduleFilter cancels
 * the one-shot timer, records the expression and restarts the timer. When the timer fires,
 * runWhenOpen either reschedules itself while the gate refuses or hands the run to the executor.
 * The job checks a flag that the destructor clears, filters the model, then posts the notification
 * to the main thread.
 */
#include "shell/vl_filter_scheduler.h"

#include <QJsonArray>

#include "model/vl_metadata_service.h"
#include "platform/vl_notification_center.h"
#include "platform/vl_serial_queue.h"
#include "platform/vl_thread_pool.h"
#include "settings/preferences.h"

namespace {

const QString& filtersKey() {
    static const QString key = QStringLiteral("Filters");
    return key;
}

}  // namespace

QStringList VLRecentFilters::list() const {
    return preferences_.stringArray(filtersKey(), {});
}

void VLRecentFilters::add(const QString& text) {
    if (text.isEmpty())
        return;
    QStringList filters = list();
    // Removing before prepending keeps a single copy: adding a to [b, a, c] gives [a, b, c], and
    // an eleventh distinct text drops the oldest.
    filters.removeAll(text);
    filters.prepend(text);
    while (filters.size() > limit) filters.removeLast();
    preferences_.saveJSON(QJsonArray::fromStringList(filters), filtersKey());
}

void VLRecentFilters::clear() {
    preferences_.saveJSON(QJsonArray(), filtersKey());
}

VLFilterScheduler::VLFilterScheduler(VLMetadataService& model,
                                     std::unique_ptr<VLOneShotTimer> timer, Executor executor)
    : model_(model),
      timer_(std::move(timer)),
      executor_(std::move(executor)),
      alive_(std::make_shared<bool>(true)) {
    if (!executor_)
        executor_ = [](std::function<void()> job) { vlpool::start(std::move(job)); };
}

VLFilterScheduler::~VLFilterScheduler() {
    *alive_ = false;
}

void VLFilterScheduler::filter(const QString& text) {
    // Only the last scheduled text is compared, so typing a, ab, then a schedules three runs;
    // after a clear, filterString_ is nullopt, so any text schedules again.
    if (text.isEmpty() || filterString_ == text)
        return;
    scheduleFilter(text);
}

void VLFilterScheduler::searchFieldDidEndSearching() {
    scheduleFilter(std::nullopt);
}

void VLFilterScheduler::scheduleFilter(const std::optional<QString>& expression) {
    timer_->cancel();
    filterString_ = expression;
    timer_->start(delay, [this, expression] { runWhenOpen(expression, true); });
}

void VLFilterScheduler::runWhenOpen(const std::optional<QString>& expression, bool firstAsk) {
    if (gate_ && !gate_(firstAsk)) {
        timer_->start(delay, [this, expression] { runWhenOpen(expression, false); });
        return;
    }
    // The run takes the text it was scheduled with, so a later change cannot reach it.
    VLMetadataService* model = &model_;
    std::weak_ptr<bool> alive = alive_;
    executor_([model, expression, alive] {
        {
            // The flag is checked once before filtering, so a scheduler destroyed during
            // model->filter does not stop that run.
            const std::shared_ptr<bool> living = alive.lock();
            if (!living || !*living)
                return;
        }
        model->filter(expression);
        vlmain::post([] {
            VLNotificationCenter::shared().post(
                QString::fromLatin1(VLMetadataFilteredFilesNotification), nullptr, {});
        });
    });
}
