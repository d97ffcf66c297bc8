#include "filelist/vl_file_list_sort_queue.h"

#include <QPointer>
#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

bool sameRecords(const std::vector<CVLMetaData>& a, const std::vector<CVLMetaData>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const CVLMetaData& x, const CVLMetaData& y) { return x.cpp() == y.cpp(); });
}

// Whether the model already lists its records in this order (a list loaded in the order it is
// sorted by): then nothing is published, which spares rebuilding the path indexes.
bool isCurrentOrder(const VLSortedOrder& order, const VLModelSnapshot& current) {
    return order.generation == current.generation &&
           sameRecords(order.metadatas, current.metadatas) &&
           sameRecords(order.metadatasFiltered, current.metadatasFiltered);
}

}  // namespace

struct VLFileListSortQueue::Pending {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void remove() {
        {
            std::lock_guard lock(mutex);
            --count;
        }
        ended.notify_all();
    }
    void waitForNone() {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return count == 0; });
    }
};

VLFileListSortQueue::VLFileListSortQueue(VLMetadataService& service, QObject* parent)
    : QObject(parent),
      service_(service),
      pending_(std::make_shared<Pending>()),
      queue_(std::make_unique<VLSerialQueue>(QString::fromLatin1(VLBundleIdentifier) +
                                             QStringLiteral(".SortQueue"))) {}

// A sort runs for a few milliseconds and never waits for the main thread, so waiting here is short.
VLFileListSortQueue::~VLFileListSortQueue() { pending_->waitForNone(); }

void VLFileListSortQueue::sort(const VLSortDescriptor& descriptor, Finished finished) {
    QPointer<VLFileListSortQueue> self(this);
    VLMetadataService* service = &service_;
    pending_->add();
    queue_->async([self, service, pending = pending_, descriptor,
                   finished = std::move(finished)]() mutable {
        struct Ended {
            Pending& pending;
            ~Ended() { pending.remove(); }
        } ended{*pending};
        if (descriptor.key) {
            // A change of the model between computing and publishing makes the order stale:
            // compute it again from the newer state.
            for (;;) {
                const VLSortedOrder order =
                    service->sortedOrder(*descriptor.key, descriptor.ascending);
                if (isCurrentOrder(order, *service->snapshot()) ||
                    service->publishSortedOrder(order))
                    break;
            }
        }
        std::shared_ptr<const VLModelSnapshot> sorted = service->snapshot();
        // `self` is only looked at on the main thread.
        vlmain::post([self, sorted = std::move(sorted), finished = std::move(finished)] {
            if (self)
                finished(sorted);
        });
    });
}
