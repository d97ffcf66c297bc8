// Sorts the model for the file list off the main thread. Requests run one after another on a
// serial queue ("<bundle id>.SortQueue"): each computes the new order from the model's current
// snapshot and publishes it (again from the newest snapshot when the model changed meanwhile),
// then hands the published snapshot to the main thread, where the list swaps it in, reloads and
// reselects in one turn. The main thread never waits for the sort or for the model's lock.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "model/vl_metadata_service.h"
#include "platform/vl_serial_queue.h"
#include "settings/preferences.h"

class VLFileListSortQueue : public QObject {
    Q_OBJECT

public:
    using Finished = std::function<void(std::shared_ptr<const VLModelSnapshot>)>;

    explicit VLFileListSortQueue(VLMetadataService& service, QObject* parent = nullptr);
    ~VLFileListSortQueue() override;

    // Sorts by the descriptor's key (no key: no sort) and calls `finished` on the main thread
    // with the model's snapshot after it. Dropped when this object is gone by then.
    void sort(const VLSortDescriptor& descriptor, Finished finished);

    // The sorts not yet ended; the destructor waits for them, as they use the model, which the
    // owner may destroy right after this queue.
    struct Pending;

    const QString& label() const { return queue_->label(); }

private:
    VLMetadataService& service_;
    std::shared_ptr<Pending> pending_;
    std::unique_ptr<VLSerialQueue> queue_;
};
