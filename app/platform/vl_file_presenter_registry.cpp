#include "platform/vl_file_presenter_registry.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/private_folder.h"
#include "platform/vl_file_urls.h"

namespace {

Q_LOGGING_CATEGORY(watchLog, "app.velora.Velora.FolderWatching")

constexpr std::uint32_t kFolderEvents = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                        IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFileEvents = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

struct WatchEvent {
    int wd = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name;
};

// Whether `path` is `base` or lies below it (component-wise: /a/bc is not below /a/b).
bool isAtOrBelow(const std::string& path, const std::string& base) {
    if (path.size() < base.size() || path.compare(0, base.size(), base) != 0)
        return false;
    return path.size() == base.size() || base == "/" || path[base.size()] == '/';
}

bool isBelow(const std::string& path, const std::string& base) {
    return path.size() != base.size() && isAtOrBelow(path, base);
}

// The index of the "moved to" event paired with the "moved from" event at `from`, or the end.
std::size_t partnerOf(const std::vector<WatchEvent>& events, std::size_t from) {
    for (std::size_t i = from + 1; i < events.size(); ++i) {
        if ((events[i].mask & IN_MOVED_TO) && events[i].cookie == events[from].cookie)
            return i;
    }
    return events.size();
}

bool isDirectoryPath(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A private folder of the program's, known by its marker: a save's new version is written there
// and exchanged with the file, which then passes through it on its way out; a copy is made there
// before it takes its name. Never watched, so that the exchange, which the kernel reports as two
// moves, is never seen half (the file's row would follow it there). A user's folder of such a
// name is watched like any other.
bool isPassingPlace(const std::string& path) {
    return IsPrivateFolder(path);
}

std::string joined(const std::string& folder, const std::string& name) {
    if (name.empty())
        return folder;
    return folder == "/" ? folder + name : folder + '/' + name;
}

QUrl urlOf(const std::string& path, bool isDirectory) {
    return fileURLForPath(QFile::decodeName(path.c_str()), isDirectory);
}

// The path an O_PATH descriptor's item has now; nothing once the item is deleted.
std::optional<std::string> currentPath(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_nlink == 0)
        return std::nullopt;
    std::array<char, 4096> buffer{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || std::size_t(length) >= buffer.size())
        return std::nullopt;
    return std::string(buffer.data(), std::size_t(length));
}

}  // namespace

struct VLFilePresenterRegistry::Impl {
    struct Entry {
        std::unique_ptr<VLFilePresenter> presenter;
        std::string path;  // where the item is now, links resolved
        bool isDirectory = false;
        int pathFd = -1;  // O_PATH: follows the item through moves
        int rootWd = -1;
    };

    explicit Impl(VLFilePresenterRegistry& owner) : owner(owner) {}
    ~Impl() { closeAll(); }

    VLFilePresenterRegistry& owner;
    int inotifyFd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unordered_map<int, std::string> watchPaths;  // watch descriptor -> folder or file path
    std::vector<std::shared_ptr<Entry>> entries;
    // Raised by every removal of all presenters, so that event handling interrupted by a
    // callback that removed them stops at once.
    std::uint64_t generation = 0;

    bool ensureInotify();
    void closeAll();
    void add(std::shared_ptr<Entry> entry);
    int addWatch(const std::string& path, std::uint32_t mask);
    void addFolderTree(const std::string& path);
    void rewritePaths(const std::string& from, const std::string& to);
    void removeWatchesBelow(const std::string& path);

    void readEvents();
    std::vector<WatchEvent> drain();
    void handle(std::vector<WatchEvent>& events);
    void handleMove(const std::string& from, const std::string& to, bool isDirectory);
    bool consumeSwapBack(std::vector<WatchEvent>& events, std::size_t next, const std::string& from,
                         const std::string& to);
    void handleExchanged(const std::string& first, const std::string& second);
    void handleMovedOut(const std::string& path, bool isDirectory);
    void handleAppeared(const std::string& path, bool isDirectory);
    void handleDeleted(const std::string& path, bool isDirectory);
    void handleChanged(int wd, const std::string& path, bool isSelf);
    void handleSelfDeleted(int wd);
    void followWatchedItems();
    void reattach(Entry& entry);

    // The folder presenters below whose folder the path lies, in registration order.
    std::vector<std::shared_ptr<Entry>> presentersAbove(const std::string& path) const;
    bool isCurrent(std::uint64_t expected) const { return generation == expected; }
};

bool VLFilePresenterRegistry::Impl::ensureInotify() {
    if (inotifyFd >= 0)
        return true;
    inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) {
        qCWarning(watchLog) << "Cannot watch folders:" << std::strerror(errno);
        return false;
    }
    notifier = std::make_unique<QSocketNotifier>(inotifyFd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &owner, [this] { readEvents(); });
    return true;
}

void VLFilePresenterRegistry::Impl::closeAll() {
    ++generation;
    notifier.reset();
    if (inotifyFd >= 0)
        ::close(inotifyFd);  // ends every watch at once
    inotifyFd = -1;
    watchPaths.clear();
    for (const auto& entry : entries) {
        if (entry->pathFd >= 0)
            ::close(entry->pathFd);
        entry->pathFd = -1;
    }
    entries.clear();
}

int VLFilePresenterRegistry::Impl::addWatch(const std::string& path, std::uint32_t mask) {
    const int wd = inotify_add_watch(inotifyFd, path.c_str(), mask);
    if (wd < 0) {
        qCWarning(watchLog) << "Cannot watch" << QFile::decodeName(path.c_str()) << ":"
                            << std::strerror(errno);
        return -1;
    }
    watchPaths[wd] = path;
    return wd;
}

void VLFilePresenterRegistry::Impl::addFolderTree(const std::string& path) {
    if (addWatch(path, kFolderEvents | IN_DONT_FOLLOW) < 0)
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    // Links to folders are not followed, as loading does not follow them either.
    fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code typeError;
        if (!walk->is_directory(typeError) || walk->is_symlink(typeError))
            continue;
        if (isPassingPlace(walk->path().string()))
            walk.disable_recursion_pending();
        else
            addWatch(walk->path().string(), kFolderEvents | IN_DONT_FOLLOW);
    }
}

void VLFilePresenterRegistry::Impl::add(std::shared_ptr<Entry> entry) {
    entries.push_back(entry);
    const QUrl url = entry->presenter->fileURL();
    if (!url.isLocalFile() || !ensureInotify())
        return;
    const QByteArray given = QFile::encodeName(url.toLocalFile());
    entry->pathFd = ::open(given.constData(), O_PATH | O_CLOEXEC);
    if (entry->pathFd < 0) {
        qCWarning(watchLog) << "Cannot watch" << url.toLocalFile() << ":" << std::strerror(errno);
        return;
    }
    struct stat status {};
    const auto path = currentPath(entry->pathFd);
    if (!path || fstat(entry->pathFd, &status) != 0)
        return;
    entry->path = *path;
    entry->isDirectory = S_ISDIR(status.st_mode);
    if (entry->isDirectory) {
        addFolderTree(entry->path);
        const auto found =
            std::find_if(watchPaths.begin(), watchPaths.end(),
                         [&](const auto& watch) { return watch.second == entry->path; });
        entry->rootWd = found == watchPaths.end() ? -1 : found->first;
    } else {
        entry->rootWd = addWatch(entry->path, kFileEvents);
    }
}

void VLFilePresenterRegistry::Impl::rewritePaths(const std::string& from, const std::string& to) {
    for (auto& [wd, path] : watchPaths) {
        if (isAtOrBelow(path, from))
            path = to + path.substr(from.size());
    }
}

void VLFilePresenterRegistry::Impl::removeWatchesBelow(const std::string& path) {
    // Watches of registered items inside the folder stay: those items keep being watched
    // wherever the folder went.
    auto keep = [&](const std::string& watched) {
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            return isAtOrBelow(entry->path, path) && isAtOrBelow(watched, entry->path);
        });
    };
    for (auto it = watchPaths.begin(); it != watchPaths.end();) {
        if (isAtOrBelow(it->second, path) && !keep(it->second)) {
            inotify_rm_watch(inotifyFd, it->first);
            it = watchPaths.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::shared_ptr<VLFilePresenterRegistry::Impl::Entry>>
VLFilePresenterRegistry::Impl::presentersAbove(const std::string& path) const {
    std::vector<std::shared_ptr<Entry>> found;
    for (const auto& entry : entries) {
        if (entry->isDirectory && !entry->path.empty() && isBelow(path, entry->path))
            found.push_back(entry);
    }
    return found;
}

std::vector<WatchEvent> VLFilePresenterRegistry::Impl::drain() {
    std::vector<WatchEvent> events;
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t length = ::read(inotifyFd, buffer.data(), buffer.size());
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            inotify_event header{};
            std::memcpy(&header, buffer.data() + offset, sizeof header);
            WatchEvent event{header.wd, header.mask, header.cookie, {}};
            if (header.len > 0)
                event.name = std::string(buffer.data() + offset + sizeof header);
            events.push_back(std::move(event));
            offset += ssize_t(sizeof header + header.len);
        }
    }
    return events;
}

void VLFilePresenterRegistry::Impl::readEvents() {
    if (inotifyFd < 0)
        return;
    auto events = drain();
    handle(events);
}

void VLFilePresenterRegistry::Impl::handle(std::vector<WatchEvent>& events) {
    const std::uint64_t started = generation;
    for (std::size_t i = 0; i < events.size() && isCurrent(started); ++i) {
        const WatchEvent event = events[i];
        if (event.mask & IN_Q_OVERFLOW) {
            qCWarning(watchLog) << "Folder-watching events were lost: the queue overflowed";
            continue;
        }
        if (event.mask & IN_IGNORED) {
            watchPaths.erase(event.wd);
            for (const auto& entry : entries) {
                if (entry->rootWd == event.wd)
                    entry->rootWd = -1;
            }
            continue;
        }
        const auto watch = watchPaths.find(event.wd);
        if (watch == watchPaths.end())
            continue;
        const std::string path = joined(watch->second, event.name);
        const bool isDirectory = event.mask & IN_ISDIR;

        if (event.mask & IN_MOVED_FROM) {
            // The partner of a move inside the watched trees comes right after, possibly in a
            // later read when the buffer split the two.
            std::size_t partner = partnerOf(events, i);
            if (partner == events.size() && i + 1 == events.size()) {
                auto more = drain();
                events.insert(events.end(), more.begin(), more.end());
                partner = partnerOf(events, i);
            }
            const auto target =
                partner == events.size() ? watchPaths.end() : watchPaths.find(events[partner].wd);
            if (target != watchPaths.end()) {
                const std::string toPath = joined(target->second, events[partner].name);
                events[partner].mask = 0;  // consumed
                if (consumeSwapBack(events, partner + 1, path, toPath))
                    handleExchanged(path, toPath);
                else
                    handleMove(path, toPath, isDirectory);
            } else {
                handleMovedOut(path, isDirectory);
            }
        } else if (event.mask & (IN_MOVED_TO | IN_CREATE)) {
            handleAppeared(path, isDirectory);
        } else if (event.mask & IN_DELETE) {
            handleDeleted(path, isDirectory);
        } else if (event.mask & IN_MOVE_SELF) {
            followWatchedItems();
        } else if (event.mask & IN_DELETE_SELF) {
            handleSelfDeleted(event.wd);
        } else if (event.mask & IN_ATTRIB) {
            handleChanged(event.wd, path, event.name.empty());
        }
    }
}

void VLFilePresenterRegistry::Impl::handleMove(const std::string& from, const std::string& to,
                                               bool isDirectory) {
    const std::uint64_t started = generation;
    const auto presenters = presentersAbove(from);
    if (isDirectory)
        rewritePaths(from, to);
    for (const auto& entry : presenters) {
        if (!isCurrent(started))
            return;
        entry->presenter->presentedSubitemDidMove(urlOf(from, isDirectory), urlOf(to, isDirectory));
    }
    if (isCurrent(started))
        followWatchedItems();
}

// Whether the events from `next` on start with the move of `to` back to `from`: the second half
// of an exchange (renameat2 with RENAME_EXCHANGE, which the kernel reports as two moves). That
// move is then consumed.
bool VLFilePresenterRegistry::Impl::consumeSwapBack(std::vector<WatchEvent>& events,
                                                    std::size_t next, const std::string& from,
                                                    const std::string& to) {
    if (next >= events.size() || !(events[next].mask & IN_MOVED_FROM))
        return false;
    const std::size_t partner = partnerOf(events, next);
    if (partner == events.size())
        return false;
    const auto source = watchPaths.find(events[next].wd);
    const auto target = watchPaths.find(events[partner].wd);
    if (source == watchPaths.end() || target == watchPaths.end() ||
        joined(source->second, events[next].name) != to ||
        joined(target->second, events[partner].name) != from)
        return false;
    events[next].mask = 0;
    events[partner].mask = 0;
    return true;
}

// Two items swapped places in one step, as a safe save puts a file's new version in its place
// (the old one goes to a temporary folder and is removed). Each path still names an item, so no
// move is reported: reporting the old version's way out would leave the file's row on the
// temporary name. Watches of exchanged folders are renamed with them.
void VLFilePresenterRegistry::Impl::handleExchanged(const std::string& first,
                                                    const std::string& second) {
    for (auto& [wd, path] : watchPaths) {
        if (isAtOrBelow(path, first))
            path = second + path.substr(first.size());
        else if (isAtOrBelow(path, second))
            path = first + path.substr(second.size());
    }
    followWatchedItems();
}

void VLFilePresenterRegistry::Impl::handleMovedOut(const std::string& path, bool isDirectory) {
    // Gone out of every watched folder: for the watchers it is a deletion.
    if (isDirectory)
        removeWatchesBelow(path);
    handleDeleted(path, isDirectory);
    followWatchedItems();
}

void VLFilePresenterRegistry::Impl::handleAppeared(const std::string& path, bool isDirectory) {
    const std::uint64_t started = generation;
    if (isDirectory && !isPassingPlace(path))
        addFolderTree(path);
    for (const auto& entry : presentersAbove(path)) {
        if (!isCurrent(started))
            return;
        entry->presenter->presentedSubitemDidAppear(urlOf(path, isDirectory));
    }
}

void VLFilePresenterRegistry::Impl::handleDeleted(const std::string& path, bool isDirectory) {
    const std::uint64_t started = generation;
    for (const auto& entry : presentersAbove(path)) {
        if (!isCurrent(started))
            return;
        entry->presenter->accommodatePresentedSubitemDeletion(urlOf(path, isDirectory), {});
    }
}

void VLFilePresenterRegistry::Impl::handleSelfDeleted(int wd) {
    const std::uint64_t started = generation;
    const auto current = entries;
    for (const auto& entry : current) {
        if (!isCurrent(started))
            return;
        if (entry->rootWd == wd)
            entry->presenter->accommodatePresentedItemDeletion({});
    }
}

void VLFilePresenterRegistry::Impl::handleChanged(int wd, const std::string& path, bool isSelf) {
    const std::uint64_t started = generation;
    const auto current = entries;
    for (const auto& entry : current) {
        if (!isCurrent(started))
            return;
        if (isSelf && entry->rootWd == wd)
            entry->presenter->presentedItemDidChange();
    }
    if (isSelf)
        return;
    for (const auto& entry : presentersAbove(path)) {
        if (!isCurrent(started))
            return;
        entry->presenter->presentedSubitemDidChange(urlOf(path, isDirectoryPath(path)));
    }
}

void VLFilePresenterRegistry::Impl::followWatchedItems() {
    const std::uint64_t started = generation;
    const auto current = entries;
    for (const auto& entry : current) {
        if (!isCurrent(started))
            return;
        if (entry->pathFd < 0 || entry->path.empty())
            continue;
        const auto now = currentPath(entry->pathFd);
        if (now && *now == entry->path)
            continue;
        // A file that left its place (moved or already deleted) while the place holds a file
        // again was replaced there by a safe save, its new version exchanged into place: the
        // presented file is the one at the path.
        struct stat status {};
        if (!entry->isDirectory && ::lstat(entry->path.c_str(), &status) == 0 &&
            S_ISREG(status.st_mode)) {
            reattach(*entry);
            continue;
        }
        if (!now)
            continue;
        if (entry->isDirectory)
            rewritePaths(entry->path, *now);
        entry->path = *now;
        entry->presenter->presentedItemDidMoveToURL(urlOf(*now, entry->isDirectory));
    }
}

// Watches the file now at the entry's path in place of the one that left it.
void VLFilePresenterRegistry::Impl::reattach(Entry& entry) {
    if (entry.rootWd >= 0) {
        inotify_rm_watch(inotifyFd, entry.rootWd);
        watchPaths.erase(entry.rootWd);
    }
    ::close(entry.pathFd);
    entry.pathFd = ::open(entry.path.c_str(), O_PATH | O_CLOEXEC);
    entry.rootWd = entry.pathFd < 0 ? -1 : addWatch(entry.path, kFileEvents);
}

// ---- The registry ---------------------------------------------------------------------------

VLFilePresenterRegistry& VLFilePresenterRegistry::shared() {
    static VLFilePresenterRegistry* registry =
        new VLFilePresenterRegistry(QCoreApplication::instance());
    return *registry;
}

VLFilePresenterRegistry::VLFilePresenterRegistry(QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this)) {}

VLFilePresenterRegistry::~VLFilePresenterRegistry() = default;

VLFilePresenter& VLFilePresenterRegistry::addFilePresenter(
    std::unique_ptr<VLFilePresenter> presenter) {
    auto entry = std::make_shared<Impl::Entry>();
    entry->presenter = std::move(presenter);
    VLFilePresenter& added = *entry->presenter;
    impl_->add(std::move(entry));
    return added;
}

void VLFilePresenterRegistry::removeAllFilePresenters() {
    impl_->closeAll();
}

std::vector<const VLFilePresenter*> VLFilePresenterRegistry::filePresenters() const {
    std::vector<const VLFilePresenter*> presenters;
    for (const auto& entry : impl_->entries) presenters.push_back(entry->presenter.get());
    return presenters;
}

QList<QUrl> VLFilePresenterRegistry::presentedItemURLs() const {
    QList<QUrl> urls;
    for (const auto& entry : impl_->entries) urls.push_back(entry->presenter->presentedItemURL());
    return urls;
}

bool VLFilePresenterRegistry::isEmpty() const {
    return impl_->entries.empty();
}
