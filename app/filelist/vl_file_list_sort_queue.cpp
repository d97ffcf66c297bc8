#include "filelist/vl_file_list_sort_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

VLFileListSortQueue::VLFileListSortQueue(VLMetadataService& service, QObject* parent)
    : QObject(parent),
      service_(service),
      queue_(std::make_unique<VLSerialQueue>(QString::fromLatin1(VLBundleIdentifier) +
                                             QStringLiteral(".SortQueue"))) {}

VLFileListSortQueue::~VLFileListSortQueue() = default;

void VLFileListSortQueue::sort(const VLSortDescriptor& descriptor, Finished finished) {
    QPointer<VLFileListSortQueue> self(this);
    VLMetadataService* service = &service_;
    queue_->async([self, service, descriptor, finished = std::move(finished)]() mutable {
        if (descriptor.key) {
            // A change of the model between computing and publishing makes the order stale:
            // compute it again from the newer state.
            while (!service->publishSortedOrder(
                service->sortedOrder(*descriptor.key, descriptor.ascending))) {
            }
        }
        std::shared_ptr<const VLModelSnapshot> sorted = service->snapshot();
        // The application object lives on the main thread; `self` is only looked at there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, sorted = std::move(sorted), finished = std::move(finished)] {
                if (self)
                    finished(sorted);
            },
            Qt::QueuedConnection);
    });
}
