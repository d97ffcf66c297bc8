/*
 * Implements the two-step tag-source dialog. The search step builds one input per search field of
 * the source, prefilled from the first file, and downloads the search. User-defined sources run
 * their index script over the page, others parse JSON. It then shows the rows in a sortable table
 * and fetches thumbnails, each followed by notification observers. Next or a double click passes
 * the row's "_url" to the window. The results step downloads and parses the release and shows the
 * current track's fields with include checks and the cover. It also shows tracks beside files that
 * can be reordered by drag or Ctrl+Up/Down; Save or Merge turns them into result metadata.
 * Download callbacks reach the steps only through onMain with a QPointer, and release answers
 * count only while their generation is current. The window stacks the steps and restores the
 * geometry and results-step state, then saves them once when the dialog ends.
 */
#include "tagsources/ui/vl_web_sources_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStringDecoder>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/ui/text_input_window_controller.h"
#include "base/ui/vl_app_icons.h"
#include "base/vl_bridge_qt.h"
#include "commands/ui/progress_window_controller.h"
#include "covers/ui/vl_cover_view.h"
#include "covers/vl_image_utilities.h"
#include "format/vl_formatter_service.h"
#include "model/vl_collation.h"
#include "platform/vl_error_service.h"
#include "platform/vl_notification_center.h"
#include "platform/vl_serial_queue.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"
#include "tagsources/vl_download_service.h"
#include "tagsources/vl_web_source_custom.h"

namespace {

// Preferences key of the dialog's geometry, stored beside the results-step state.
const QString windowFrameKey = QStringLiteral("TagSourcesWindow");

// Runs `work` on the main thread while `target` still exists.
template <class T, class Work>
void onMain(QPointer<T> target, Work work) {
    // The lambda is queued to the main thread; if the target is destroyed first, the QPointer
    // turns null and the work is skipped.
    vlmain::post([target, work = std::move(work)]() mutable {
        if (target)
            work(*target);
    });
}

// The body as UTF-8 text; none when it is not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& body) {
    // Stateless: nothing carries over between calls, so a multi-byte sequence cut off at the end
    // counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    // Any invalid sequence rejects the whole body instead of replacing the bad bytes.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void presentError(const QString& text) {
    VLError error;
    error.localizedDescription = text;
    error.fullDescription = text;
    VLErrorService().presentError(error);
}

// A download's progress on the sheet: the expected size, once known, makes the bar determinate.
void showDownloadProgress(ProgressWindowController& progress, const VLNotification& note) {
    const QVariant expected = note.userInfo.value(QStringLiteral("totalBytesExpectedToWrite"));
    // Values of another type are ignored, so the bar stays indeterminate (the -1 from makeSheet)
    // until a 64-bit expected size arrives.
    if (expected.typeId() == QMetaType::LongLong)
        progress.setTotalUnitCount(expected.toLongLong());
    const QVariant written = note.userInfo.value(QStringLiteral("totalBytesWritten"));
    if (written.typeId() == QMetaType::LongLong)
        progress.setCompletedUnitCount(written.toLongLong());
}

// Every column as wide as the widest of its header and its cells, plus 8 pixels.
void fitColumns(QTableView* table) {
    table->resizeColumnsToContents();
    // A column whose content needs 120 pixels gets 128.
    for (int column = 0; column < table->model()->columnCount(); ++column)
        table->setColumnWidth(column, table->columnWidth(column) + 8);
}

std::shared_ptr<ProgressWindowController> makeSheet(QWidget* window, const VLWebSource& source) {
    auto progress = ProgressWindowController::makeShared();
    progress->setSheetWindow(window);
    // The sheet offers no cancel; it ends only through endSheet.
    progress->setHasCancelButton(false);
    // A total of -1 keeps the bar indeterminate until a download reports its expected size.
    progress->setTotalUnitCount(-1);
    progress->setCompletedUnitCount(0);
    // The source's own picture; a user-defined source names none of the program's, and the
    // sheet shows the application icon for it.
    progress->setIcon(vlOwnIcon(source.imageName()));
    return progress;
}

// Tab moves through the widgets in this order.
void setTabOrderChain(const QList<QWidget*>& widgets) {
    // Links each widget to the one before it: for a, b, c it sets a then b and b then c; a list of
    // one or none sets nothing.
    for (qsizetype i = 1; i < widgets.size(); ++i) QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

QTableWidgetItem* readOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Enabled and selectable but never editable.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QTableWidget* makeTable(const QString& name, const QStringList& headers, QWidget* parent) {
    // The column count follows the headers; rows are added later through setRowCount.
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table for the next control; the arrow keys move between rows.
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    // The last column takes whatever width is left.
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The file table's rows: dragged as row numbers under the step's own type, dropped between rows
// only, and only from the file table itself (checked by the step's event filter).
class FilesModel : public QStandardItemModel {
public:
    using DropHandler = std::function<void(const QList<qsizetype>& rows, int dropRow)>;
    FilesModel(DropHandler onDrop, QObject* parent)
        : QStandardItemModel(parent), onDrop_(std::move(onDrop)) {}

    // The only type offered and accepted, so drags from elsewhere carry nothing this model reads.
    QStringList mimeTypes() const override {
        return {QString::fromLatin1(vlWebSourcesFilesDragType)};
    }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        QList<int> rows;
        // Selected indexes come one per cell, so a row appears once per column; repeats are
        // dropped, and row 2 of a three-column table yields a single 2.
        for (const QModelIndex& index : indexes) {
            if (!rows.contains(index.row()))
                rows.append(index.row());
        }
        // Sorted ascending whatever the selection order: selecting rows 5 then 1 gives the text
        // "1\n5".
        std::sort(rows.begin(), rows.end());
        QStringList lines;
        for (int row : rows) lines.append(QString::number(row));
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(vlWebSourcesFilesDragType), lines.join(u'\n').toUtf8());
        return data;
    }
    // Copy, not move: the view must not delete the dragged rows afterwards, since the drop handler
    // reorders them itself.
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // An invalid index is the area between or below rows, which accepts drops; the items
        // themselves lack ItemIsDropEnabled, so nothing lands on a row.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                         const QModelIndex& parent) const override {
        // Between rows only (a drop onto a row arrives with row -1 and a valid parent).
        return data->hasFormat(QString::fromLatin1(vlWebSourcesFilesDragType)) &&
               !(row < 0 && parent.isValid());
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override {
        // The canDropMimeData test is applied again before the data is read.
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        QList<qsizetype> rows;
        const QString text =
            QString::fromUtf8(data->data(QString::fromLatin1(vlWebSourcesFilesDragType)));
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            bool ok = false;
            // Lines that are not whole numbers are skipped instead of failing the drop.
            const qsizetype value = line.trimmed().toLongLong(&ok);
            if (ok)
                rows.append(value);
        }
        // A row of -1 with no parent is a drop below the last row, handed on as rowCount(), the
        // end.
        onDrop_(rows, row < 0 ? rowCount() : row);
        // The step rebuilt the rows itself; nothing for the view to remove.
        return false;
    }

private:
    // Receives the dragged row numbers and the insertion row; it reorders the files and rebuilds
    // the rows.
    DropHandler onDrop_;
};

}  // namespace

// ---- Search step --------------------------------------------------------------------------------

VLWebSourcesSearchViewController::VLWebSourcesSearchViewController(VLWebSourcesWindow& window)
    : QWidget(&window), window_(window) {
    setObjectName(QStringLiteral("searchStep"));
    searchButton_ = new QPushButton(tr("Search"), this);
    searchButton_->setObjectName(QStringLiteral("search"));
    // Buttons here never turn default on focus, so Return goes to Next, which the window makes the
    // default.
    searchButton_->setAutoDefault(false);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    cancelButton_->setAutoDefault(false);
    nextButton_ = new QPushButton(tr("Next"), this);
    nextButton_->setObjectName(QStringLiteral("next"));
    // Next needs a selected result row; the table's selection handler enables it.
    nextButton_->setEnabled(false);
    nextButton_->setAutoDefault(false);
    connect(searchButton_, &QPushButton::clicked, this, [this] { search(); });
    // Cancel ends the whole dialog with response 0.
    connect(cancelButton_, &QPushButton::clicked, this, [this] { window_.done(0); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { next(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 22, 20, 22);
    layout->setSpacing(20);
    auto* fieldsStack = new QGridLayout;
    fieldsStack->setObjectName(QStringLiteral("fieldsStack"));
    layout->addLayout(fieldsStack);
    // Creates the line edits in fields_ before the loop below lays them out.
    setupSearchFields();
    int row = 0;
    for (QLineEdit* field : std::as_const(fields_)) {
        // The label is the input's name, the same text the field carries as object name.
        auto* label = new QLabel(field->objectName() + u':', this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(field);
        fieldsStack->addWidget(label, row, 0);
        fieldsStack->addWidget(field, row, 1);
        // The Search button sits to the right of the first field.
        if (row == 0)
            fieldsStack->addWidget(searchButton_, row, 2);
        ++row;
    }
    // With no search fields at all, Search still gets its place in the first row.
    if (fields_.isEmpty())
        fieldsStack->addWidget(searchButton_, 0, 2);
    setupResultsTable();
    layout->addWidget(tableView_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->setSpacing(12);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(nextButton_);
    layout->addLayout(buttons);
    // Cancel and Next share the wider of their hints.
    const int width = std::max(cancelButton_->sizeHint().width(), nextButton_->sizeHint().width());
    cancelButton_->setMinimumWidth(width);
    nextButton_->setMinimumWidth(width);
    // Tab follows the step from top to bottom.
    QList<QWidget*> order(fields_.cbegin(), fields_.cend());
    order << searchButton_ << tableView_ << cancelButton_ << nextButton_;
    setTabOrderChain(order);
    // Search starts enabled only when some prefilled value has text.
    updateSearchEnabled();
}

void VLWebSourcesSearchViewController::setupSearchFields() {
    const VLWebSource& source = *window_.webSource();
    // With no files an empty record is formatted, so the fields show what the format makes of no
    // data.
    const CVLMetaData first =
        window_.metaSearch().empty() ? CVLMetaData() : window_.metaSearch().front();
    for (const VLWebSourceSearchField& input : source.searchFields()) {
        // The first file only: the others may hold anything.
        const QString text = VLFormatterService::shared().format(input.field, first);
        auto* field = new QLineEdit(text, this);
        field->setObjectName(input.name);
        // The starting value is stored as formatted; later edits go through prepareSearchValue in
        // the handler below.
        searchValues_.insert(input.name, text);
        // Remembers the first field the format left empty, where focusFirstField puts the cursor.
        if (!firstEmptyField_ && text.isEmpty())
            firstEmptyField_ = field;
        const QString name = input.name;
        // textChanged also fires for programmatic changes; each change stores the prepared value
        // and checks again whether Search can run.
        connect(field, &QLineEdit::textChanged, this, [this, name](const QString& typed) {
            searchValues_.insert(name, window_.webSource()->prepareSearchValue(name, typed));
            updateSearchEnabled();
        });
        fields_.append(field);
    }
}

void VLWebSourcesSearchViewController::setupResultsTable() {
    QStringList headers;
    // Columns follow the source's index format: "_coverurl" becomes an untitled picture column,
    // and other keys starting with an underscore stay hidden, so "_coverurl", "artist", "_url",
    // "year" give the columns "", "artist", "year".
    for (const QString& key : window_.webSource()->indexFormat()) {
        if (key == QLatin1String("_coverurl")) {
            columnKeys_.append(key);
            headers.append(QString());
        } else if (!key.startsWith(u'_')) {
            columnKeys_.append(key);
            headers.append(key);
        }
    }
    tableView_ = makeTable(QStringLiteral("searchResults"), headers, this);
    tableView_->setAccessibleName(tr("Search results"));
    // One release at a time, since Next opens only one.
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setIconSize(QSize(19, 19));
    tableView_->horizontalHeader()->setMinimumSectionSize(16);
    tableView_->horizontalHeader()->setSortIndicatorShown(true);
    tableView_->horizontalHeader()->setSectionsClickable(true);
    // No column starts sorted; clicking a header moves the indicator, and sortReleases reorders
    // releases_ itself.
    tableView_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(tableView_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { sortReleases(column, order); });
    connect(tableView_, &QTableWidget::itemSelectionChanged, this, [this] {
        // Next follows the selection whenever it changes.
        nextButton_->setEnabled(!tableView_->selectionModel()->selectedRows().isEmpty());
    });
    // A double click on any cell acts as Next.
    connect(tableView_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { next(); });
    // Lays out the empty result list and sets Next's state.
    reloadResults();
}

// Linear lookup by input name; nullptr when no field has it.
QLineEdit* VLWebSourcesSearchViewController::field(const QString& name) const {
    for (QLineEdit* field : fields_) {
        if (field->objectName() == name)
            return field;
    }
    return nullptr;
}

void VLWebSourcesSearchViewController::focusFirstField() {
    // The first empty field gets the cursor; when every field is filled, or after a search, the
    // Search button does.
    if (firstEmptyField_)
        firstEmptyField_->setFocus();
    else
        searchButton_->setFocus();
}

void VLWebSourcesSearchViewController::updateSearchEnabled() {
    bool any = false;
    // Any value with non-blank text enables Search; values " " and "" together leave it disabled.
    for (const QString& value : std::as_const(searchValues_)) any = any || !value.trimmed().isEmpty();
    searchButton_->setEnabled(any);
}

void VLWebSourcesSearchViewController::search() {
    // The pictures of the last search go; its downloads run on unobserved.
    removeAllDownloadObservers();
    // Cached thumbnails and task handles of the last search are dropped with their rows.
    coverImages_.clear();
    downloadTasks_.clear();
    // After a search, focus no longer jumps to an empty field.
    firstEmptyField_ = nullptr;
    const std::shared_ptr<VLWebSource> source = window_.webSource();
    // An empty index address means the source has no search page: the first input is taken as the
    // release itself.
    if (source->indexUrl().isEmpty()) {
        // A source without search address names a release by its first input.
        const std::vector<VLWebSourceSearchField> inputs = source->searchFields();
        // Only the first input counts; when it is empty nothing happens and no message appears.
        const QString value =
            inputs.empty() ? QString() : searchValues_.value(inputs.front().name);
        if (value.isEmpty())
            return;
        // The second argument is true unless the value starts with "http": a bare number passes
        // true, a web address false.
        window_.showResultsStep(
            source->releaseURL(searchValues_, !value.startsWith(QLatin1String("http"))));
        return;
    }
    const std::optional<QUrl> url = source->searchURL(searchValues_);
    // Without an address from searchURL nothing is downloaded and the user gets a message.
    if (!url) {
        presentError(tr("The search address is not valid."));
        return;
    }
    // A fresh indeterminate sheet covers the window for this search.
    progress_ = makeSheet(&window_, *source);
    progress_->beginSheet(tr("Searching %1...").arg(source->name()));
    const QString address = url->toString(QUrl::FullyEncoded);
    // The download callback holds only this guarded pointer, so a step destroyed before the answer
    // is left alone.
    QPointer<VLWebSourcesSearchViewController> self(this);
    // User-defined sources get the raw page and run their index script over it; the other sources
    // parse the JSON answer below.
    if (auto custom = std::dynamic_pointer_cast<VLWebSourceCustom>(source)) {
        // The script runs inside the callback; only its finished rows, or its error text, are
        // handed to the step through onMain.
        window_.downloads().dataTask(address, [self, custom, url = *url](VLDataTaskOutcome outcome) {
            if (auto* error = std::get_if<VLDownloadError>(&outcome)) {
                onMain(self, [text = error->localizedDescription](auto& step) {
                    step.showSearchError(text);
                });
                return;
            }
            // A page that is not valid UTF-8 clears the results without a message.
            const std::optional<QString> page = strictUtf8(std::get<VLDataTaskResult>(outcome).data);
            if (!page) {
                onMain(self, [](auto& step) { step.clearResults(); });
                return;
            }
            try {
                QList<VLTagSourceRecord> rows = custom->runIndexScript(*page, url);
                onMain(self, [rows = std::move(rows)](auto& step) { step.showResults(rows); });
            } catch (...) {
                const QString text = VLError::from(std::current_exception()).localizedDescription;
                onMain(self, [text](auto& step) { step.showSearchError(text); });
            }
        });
        return;
    }
    window_.downloads().jsonDataTask(address, [self, source](VLJSONTaskOutcome outcome) {
        if (auto* error = std::get_if<VLDownloadError>(&outcome)) {
            onMain(self, [text = error->localizedDescription](auto& step) {
                step.showSearchError(text);
            });
            return;
        }
        // The source turns the JSON document into rows inside the callback; the step receives them
        // on the main thread.
        QList<VLTagSourceRecord> rows = source->parseSearchResults(std::get<VLJSONValue>(outcome));
        onMain(self, [rows = std::move(rows)](auto& step) { step.showResults(rows); });
    });
}

void VLWebSourcesSearchViewController::showResults(const QList<VLTagSourceRecord>& rows) {
    // The new rows replace the old ones whole, and the table is rebuilt from them.
    releases_ = rows;
    reloadResults();
    // Ends the sheet: at once without thumbnails, else when the first of them ends.
    downloadCoverImages();
}

namespace {

// A row's thumbnail address: its "_coverurl" when that is a web address.
QString thumbnailAddress(const VLTagSourceRecord& row) {
    // StrictMode rejects loosely written addresses and the scheme test drops relative ones, so
    // "img/1.jpg" yields no address.
    const QString text = row.value(QStringLiteral("_coverurl"));
    const QUrl url(text, QUrl::StrictMode);
    return text.isEmpty() || !url.isValid() || url.scheme().isEmpty() ? QString() : text;
}

}  // namespace

void VLWebSourcesSearchViewController::downloadCoverImages() {
    // One entry per row that has a picture address; two rows with the same address add it twice.
    QStringList addresses;
    for (const VLTagSourceRecord& row : std::as_const(releases_)) {
        const QString address = thumbnailAddress(row);
        if (!address.isEmpty())
            addresses.append(address);
    }
    // Without a single thumbnail the sheet ends here.
    if (addresses.isEmpty()) {
        endProgressSheet();
        return;
    }
    // The label changes only when the sheet has an informative label.
    if (progress_ && progress_->informativeLabel())
        progress_->informativeLabel()->setText(tr("Downloading cover art..."));
    for (const QString& address : std::as_const(addresses)) {
        // Observers first: a refused address ends at once.
        observeDownload(address);
        // A repeated address starts a second download, whose handle replaces the first in
        // downloadTasks_, while observeDownload leaves its observers as they are.
        downloadTasks_.insert(address, window_.downloads().startDownload(address));
    }
}

void VLWebSourcesSearchViewController::observeDownload(const QString& key) {
    // One set of observers per address; a repeated address keeps the set it has.
    if (downloadObservers_.contains(key))
        return;
    VLNotificationCenter& center = VLNotificationCenter::shared();
    // Every note is filtered by its "address" entry, so each set reacts to its own download only.
    const auto forKey = [key](const VLNotification& note) {
        return note.userInfo.value(QStringLiteral("address")).toString() == key;
    };
    QList<quint64> tokens;
    tokens.append(
        center.addObserver(QString::fromLatin1(VLDownloadService::downloadProgressChanged), this,
                           [this, forKey](const VLNotification& note) {
                               // Progress moves the bar only while a sheet exists.
                               if (forKey(note) && progress_)
                                   showDownloadProgress(*progress_, note);
                           }));
    // Cancelled and failed downloads end the same way: no picture, observers removed, sheet ended.
    for (const char* ended : {VLDownloadService::downloadCancelled, VLDownloadService::downloadFailed}) {
        tokens.append(center.addObserver(QString::fromLatin1(ended), this,
                                         [this, forKey, key](const VLNotification& note) {
                                             if (forKey(note))
                                                 coverDownloadEnded(key);
                                         }));
    }
    // A finished download hands its bytes to coverDownloadFinished.
    tokens.append(center.addObserver(
        QString::fromLatin1(VLDownloadService::downloadFinished), this,
        [this, forKey, key](const VLNotification& note) {
            if (forKey(note))
                coverDownloadFinished(key, note.userInfo.value(QStringLiteral("data")).toByteArray());
        }));
    // The tokens are what removeDownloadObservers needs to unregister the set.
    downloadObservers_.insert(key, tokens);
}

void VLWebSourcesSearchViewController::removeDownloadObservers(const QString& key) {
    // An address with no set yields an empty list, so removing it twice does nothing.
    for (quint64 token : downloadObservers_.value(key))
        VLNotificationCenter::shared().removeObserver(token);
    downloadObservers_.remove(key);
}

void VLWebSourcesSearchViewController::removeAllDownloadObservers() {
    // Keys are copied first because removeDownloadObservers erases entries from the hash being
    // walked.
    const QStringList keys = downloadObservers_.keys();
    for (const QString& key : keys) removeDownloadObservers(key);
}

void VLWebSourcesSearchViewController::coverDownloadEnded(const QString& key) {
    downloadTasks_.remove(key);
    removeDownloadObservers(key);
    // The first thumbnail to end, in any way, ends the sheet.
    endProgressSheet();
}

void VLWebSourcesSearchViewController::coverDownloadFinished(const QString& key,
                                                            const QByteArray& data) {
    downloadTasks_.remove(key);
    removeDownloadObservers(key);
    endProgressSheet();
    // Bytes that are no image, or that cannot be scaled, leave the cell blank and are not cached.
    const std::optional<QImage> image = vlimage::decodeImage(data);
    if (!image)
        return;
    // Scaled to fill a 19 by 19 square, the table's icon size.
    const std::optional<QImage> thumbnail = vlimage::scaledToFill(*image, QSizeF(19, 19));
    if (!thumbnail)
        return;
    coverImages_.insert(key, *thumbnail);
    // Every row with this address gets the picture, since rows may share one.
    for (int row = 0; row < releases_.size(); ++row) {
        if (thumbnailAddress(releases_[row]) == key)
            setCoverCell(row);
    }
}

std::optional<QImage> VLWebSourcesSearchViewController::coverImage(const QString& address) const {
    // Nothing until that address has finished and decoded.
    const auto found = coverImages_.constFind(address);
    if (found == coverImages_.cend())
        return std::nullopt;
    return *found;
}

void VLWebSourcesSearchViewController::setCoverCell(int row) {
    // Pictures go only into column 0, and only when that column is the cover column; the row check
    // covers notes that arrive after the rows changed.
    if (columnKeys_.isEmpty() || columnKeys_.first() != QLatin1String("_coverurl") ||
        row < 0 || row >= releases_.size())
        return;
    // A fresh item each time; without a cached picture the cell stays blank.
    auto* item = readOnlyItem(QString());
    const auto found = coverImages_.constFind(thumbnailAddress(releases_[row]));
    if (found != coverImages_.cend()) {
        item->setData(Qt::DecorationRole, QPixmap::fromImage(*found));
        // The picture shows no text: a screen reader hears what it is.
        item->setData(Qt::AccessibleTextRole, tr("Cover art"));
    }
    // setItem deletes any item already in the cell.
    tableView_->setItem(row, 0, item);
}

void VLWebSourcesSearchViewController::clearResults() {
    // Used when the page is not text: the table empties without a message.
    endProgressSheet();
    releases_.clear();
    reloadResults();
}

void VLWebSourcesSearchViewController::showSearchError(const QString& text) {
    // Like clearResults, followed by the error message.
    endProgressSheet();
    releases_.clear();
    reloadResults();
    presentError(text);
}

void VLWebSourcesSearchViewController::endProgressSheet() {
    // Does nothing before the first search has made a sheet.
    if (progress_)
        progress_->endSheet();
}

void VLWebSourcesSearchViewController::reloadResults() {
    // clearContents deletes the items but keeps the headers; setRowCount then matches the rows to
    // releases_.
    tableView_->clearContents();
    tableView_->setRowCount(int(releases_.size()));
    for (int row = 0; row < releases_.size(); ++row) {
        for (int column = 0; column < columnKeys_.size(); ++column) {
            // The picture column is filled from the cache, so a reload after sorting keeps
            // pictures already downloaded.
            if (columnKeys_[column] == QLatin1String("_coverurl")) {
                setCoverCell(row);
                continue;
            }
            tableView_->setItem(row, column,
                                readOnlyItem(releases_[row].value(columnKeys_[column])));
        }
    }
    fitColumns(tableView_);
    // After fitting, the picture column is fixed at 24 pixels: the 19-pixel icon plus a margin.
    if (!columnKeys_.isEmpty() && columnKeys_.first() == QLatin1String("_coverurl"))
        tableView_->setColumnWidth(0, 24);
    // Next matches whatever selection survived the reload.
    nextButton_->setEnabled(!tableView_->selectionModel()->selectedRows().isEmpty());
    // Focus moves to the table only when the step is on screen, not while it is being built.
    if (isVisible())
        tableView_->setFocus();
}

void VLWebSourcesSearchViewController::sortReleases(int column, Qt::SortOrder order) {
    // A column outside the keys, such as -1 from a cleared indicator, changes nothing.
    if (column < 0 || column >= columnKeys_.size())
        return;
    const QString key = columnKeys_[column];
    // One collator serves every comparison of this sort.
    const std::unique_ptr<icu::Collator> collator = vlcollation::makeCollator();
    // Stable, so rows with equal values keep their previous order; descending only inverts the
    // test, putting "B" before "A".
    std::stable_sort(releases_.begin(), releases_.end(),
                     [&](const VLTagSourceRecord& a, const VLTagSourceRecord& b) {
                         const int compared =
                             vlcollation::compare(collator.get(), a.value(key), b.value(key));
                         return order == Qt::AscendingOrder ? compared < 0 : compared > 0;
                     });
    // The rows are rebuilt from the sorted list; the table itself never sorts.
    reloadResults();
}

void VLWebSourcesSearchViewController::next() {
    // Single selection, so the first selected row is the only one.
    const QModelIndexList selected = tableView_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    if (row < 0 || row >= releases_.size())
        return;
    const VLTagSourceRecord& release = releases_[row];
    for (auto it = release.cbegin(); it != release.cend(); ++it) {
        // The key is matched ignoring case, so "_URL" works as well as "_url"; a row without such
        // a key does nothing.
        if (it.key().compare(QLatin1String("_url"), Qt::CaseInsensitive) == 0) {
            window_.showResultsStep(it.value());
            return;
        }
    }
}

// ---- Results step -------------------------------------------------------------------------------

VLWebSourcesTagsViewController::VLWebSourcesTagsViewController(VLWebSourcesWindow& window)
    : QWidget(&window), window_(window) {
    setObjectName(QStringLiteral("resultsStep"));
    // Buttons that never turn default on focus, so Return keeps reaching Save.
    const auto button = [this](const QString& title, const char* name) {
        auto* made = new QPushButton(title, this);
        made->setObjectName(QString::fromLatin1(name));
        made->setAutoDefault(false);
        return made;
    };
    backButton_ = button(tr("Back"), "back");
    cancelButton_ = button(tr("Cancel"), "cancel");
    mergeButton_ = button(tr("Merge"), "merge");
    okButton_ = button(tr("Save"), "save");
    connect(backButton_, &QPushButton::clicked, this, [this] { window_.showSearchStep(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { window_.done(0); });
    // Merge and Save differ only in the flag handed to the window with the result.
    connect(mergeButton_, &QPushButton::clicked, this, [this] { finishWithResult(true); });
    connect(okButton_, &QPushButton::clicked, this, [this] { finishWithResult(false); });

    // Each field's check box is the check of its own name's cell: a screen reader hears the
    // field, the arrow keys reach it and Space toggles it.
    tagsTableView_ =
        makeTable(QStringLiteral("WebSourcesTagsTable"), {tr("Tag"), tr("Value")}, this);
    tagsTableView_->setAccessibleName(tr("Tags"));
    tagsTableView_->setSelectionMode(QAbstractItemView::NoSelection);
    // Only the user's check changes get here, since every refill of the table runs under a
    // QSignalBlocker.
    connect(tagsTableView_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Column 1 is the read-only value.
        if (item->column() != 0)
            return;
        // Alt-click, or Ctrl-click (desktops take Alt-click for moving windows): every row.
        const bool all =
            QApplication::keyboardModifiers() & (Qt::AltModifier | Qt::ControlModifier);
        // The cell's text is the field name; the new check state says whether that field is
        // included.
        setFieldIncluded(item->text(), item->checkState() == Qt::Checked, all);
    });
    tagsTableView_->setMinimumHeight(100);
    // The tag table stays between 100 and 250 pixels high, leaving the rest to the track and file
    // tables.
    tagsTableView_->setMaximumHeight(250);

    coverView_ = new QLabel(this);
    coverView_->setObjectName(QStringLiteral("coverView"));
    coverView_->setAlignment(Qt::AlignCenter);
    coverView_->setFixedSize(160, 160);
    coverCheckBox_ = new QCheckBox(this);
    coverCheckBox_->setObjectName(QStringLiteral("_CoverCheckBox"));
    // Hidden until a cover has been shown.
    coverCheckBox_->setHidden(true);
    // The box stores the inverse: checked means the cover is kept.
    connect(coverCheckBox_, &QCheckBox::toggled, this,
            [this](bool on) { state_.excludeCover = !on; });

    tracksTableView_ = makeTable(QStringLiteral("WebSourcesTracksTable"),
                                 {QStringLiteral("#"), tr("Title"), tr("Length")}, this);
    tracksTableView_->setAccessibleName(tr("Tracks"));
    tracksTableView_->setAlternatingRowColors(true);
    filesTableView_ = new VLTableView(this);
    filesTableView_->setObjectName(QStringLiteral("WebSourcesFilesTable"));
    filesTableView_->setAccessibleName(tr("Files"));
    // A drop moves the dragged files to the drop row within files_, rebuilds the model and selects
    // the row dropRows returns.
    filesModel_ = new FilesModel(
        [this](const QList<qsizetype>& rows, int dropRow) {
            const qsizetype last = dropRows(files_, rows, dropRow);
            reloadFilesTable();
            filesTableView_->selectRow(int(last));
        },
        this);
    // The files table uses the custom model, unlike the two widget tables.
    filesTableView_->setModel(filesModel_);
    filesTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    filesTableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several files can be selected and moved together.
    filesTableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    filesTableView_->setTabKeyNavigation(false);
    filesTableView_->setAlternatingRowColors(true);
    filesTableView_->verticalHeader()->hide();
    filesTableView_->horizontalHeader()->setStretchLastSection(true);
    filesTableView_->setDragEnabled(true);
    filesTableView_->setAcceptDrops(true);
    filesTableView_->setDropIndicatorShown(true);
    // Drag and drop within the same view; the event filter refuses every other source.
    filesTableView_->setDragDropMode(QAbstractItemView::DragDrop);
    filesTableView_->setDefaultDropAction(Qt::CopyAction);
    filesTableView_->setDragDropOverwriteMode(false);
    // Key presses reach handleKeyDown first, which takes Ctrl+Up and Ctrl+Down.
    filesTableView_->setKeyboardDelegate(this);
    // Drag events go to the viewport, not the view, so the filter sits there.
    filesTableView_->viewport()->installEventFilter(this);

    splitView_ = new QSplitter(Qt::Horizontal, this);
    splitView_->setObjectName(QStringLiteral("splitView"));
    // Neither pane can be dragged shut.
    splitView_->setChildrenCollapsible(false);
    splitView_->addWidget(tracksTableView_);
    splitView_->addWidget(filesTableView_);
    // The divider stays 100 pixels from either side.
    tracksTableView_->setMinimumWidth(100);
    filesTableView_->setMinimumWidth(100);
    connect(splitView_, &QSplitter::splitterMoved, this, [this] {
        // Widths are kept only once a release has been shown, so the splitter's sizes before that
        // are not taken for the user's.
        if (isRestored_) {
            const QList<int> sizes = splitView_->sizes();
            if (sizes.size() == 2)
                state_.paneWidths = std::pair(sizes[0], sizes[1]);
        }
    });

    // Selection coupling: a row of one table selects the same rows in the other.
    connect(tracksTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The current track is the focused row when there is one, else the last selected row, and
        // 0 with nothing selected.
        const QModelIndex current = tracksTableView_->currentIndex();
        const QModelIndexList rows = tracksTableView_->selectionModel()->selectedRows();
        currentTrack_ = rows.isEmpty() ? 0 : (current.isValid() ? current.row() : rows.last().row());
        // The tag table follows the current track even while the other table drives the selection.
        reloadTagsTable();
        // Set while one table mirrors the other, so the mirrored change does not bounce back.
        if (updatingSelection_)
            return;
        updatingSelection_ = true;
        QItemSelection selection;
        for (const QModelIndex& index : rows) {
            // Rows past the end of the file list have no file to select.
            if (index.row() < filesModel_->rowCount())
                selection.select(filesModel_->index(index.row(), 0),
                                 filesModel_->index(index.row(), filesModel_->columnCount() - 1));
        }
        // ClearAndSelect replaces the files' selection with exactly these rows.
        filesTableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        updatingSelection_ = false;
    });
    connect(filesTableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (updatingSelection_)
            return;
        updatingSelection_ = true;
        QItemSelection selection;
        auto* model = tracksTableView_->model();
        for (const QModelIndex& index : filesTableView_->selectionModel()->selectedRows()) {
            if (index.row() < model->rowCount())
                selection.select(model->index(index.row(), 0),
                                 model->index(index.row(), model->columnCount() - 1));
        }
        tracksTableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        updatingSelection_ = false;
    });
    // Scroll coupling.
    const auto couple = [this](QAbstractItemView* from, QAbstractItemView* to) {
        // Scrolling one table scrolls the other to the same value; the flag stops the echo from
        // coming back.
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, to](int value) {
            if (updatingScroll_)
                return;
            updatingScroll_ = true;
            to->verticalScrollBar()->setValue(value);
            updatingScroll_ = false;
        });
    };
    couple(tracksTableView_, filesTableView_);
    couple(filesTableView_, tracksTableView_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 22, 20, 22);
    layout->setSpacing(20);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(tagsTableView_, 1);
    auto* coverStack = new QVBoxLayout;
    coverStack->addWidget(coverView_);
    coverStack->addWidget(coverCheckBox_);
    coverStack->addStretch(1);
    top->addLayout(coverStack);
    layout->addLayout(top);
    layout->addWidget(splitView_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(backButton_);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(mergeButton_);
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);
    setTabOrderChain({tagsTableView_, coverCheckBox_, tracksTableView_, filesTableView_,
                      backButton_, cancelButton_, mergeButton_, okButton_});
    // Shows the placeholder cover and empty tables until a release arrives.
    resetCover();
    reloadTables();
}

bool VLWebSourcesTagsViewController::eventFilter(QObject* watched, QEvent* event) {
    // DragEnter, DragMove and Drop are checked alike, so a foreign drag gets no indicator and
    // cannot land.
    if (watched == filesTableView_->viewport() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop)) {
        // Rows come from the file table itself only; items of other programs are refused.
        auto* drop = static_cast<QDropEvent*>(event);
        // Returning true swallows the event, so the view never sees it.
        if (drop->source() != filesTableView_) {
            drop->ignore();
            return true;
        }
        // Copy matches the model's only supported action; the reorder itself happens in its drop
        // handler.
        drop->setDropAction(Qt::CopyAction);
    }
    // Everything else goes on as usual.
    return QWidget::eventFilter(watched, event);
}

bool VLWebSourcesTagsViewController::handleKeyDown(QKeyEvent* event, VLTableView* table) {
    // Only Ctrl+Up and Ctrl+Down on the files table are taken; any other key is left to the view.
    if (table != filesTableView_ || !(event->modifiers() & Qt::ControlModifier))
        return false;
    if (event->key() != Qt::Key_Down && event->key() != Qt::Key_Up)
        return false;
    QList<qsizetype> selected;
    for (const QModelIndex& index : filesTableView_->selectionModel()->selectedRows())
        selected.append(index.row());
    // moveSelectionByKey reorders files_ and returns the rows the selection now occupies; when it
    // returns none, the key goes back to the view.
    const std::optional<QList<qsizetype>> moved =
        moveSelectionByKey(files_, selected, event->key() == Qt::Key_Down);
    if (!moved)
        return false;
    // The model is rebuilt from files_ before the moved rows are selected again.
    reloadFilesTable();
    QItemSelection selection;
    for (qsizetype row : *moved)
        selection.select(filesModel_->index(int(row), 0),
                         filesModel_->index(int(row), filesModel_->columnCount() - 1));
    filesTableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Keeps the first moved row in view.
    if (!moved->isEmpty())
        filesTableView_->scrollTo(filesModel_->index(int(moved->first()), 0));
    return true;
}

void VLWebSourcesTagsViewController::setFieldIncluded(const QString& field, bool included,
                                                      bool allRows) {
    // Field names are compared in upper case: unchecking "Artist" stores "ARTIST".
    QStringList fields{field.toUpper()};
    // With Alt or Ctrl and a current track, every field of that track gets the same state.
    if (allRows && currentTrack_ < tracks_.size())
        fields = tagTableFieldNames(tracks_[currentTrack_]);
    for (const QString& name : std::as_const(fields)) {
        if (included)
            state_.excludedFields.remove(name.toUpper());
        else
            state_.excludedFields.insert(name.toUpper());
    }
    // The clicked box already shows its state; only the other rows need updating.
    if (allRows)
        showIncludedFields();
}

void VLWebSourcesTagsViewController::showIncludedFields() {
    const QSignalBlocker quiet(tagsTableView_);  // a box set here is no choice of the user
    // Each box reflects excludedFields, so an exclusion made on one track shows on every track
    // with that field.
    for (int row = 0; row < tagsTableView_->rowCount(); ++row) {
        if (QTableWidgetItem* item = tagsTableView_->item(row, 0))
            item->setCheckState(state_.excludedFields.contains(item->text().toUpper())
                                    ? Qt::Unchecked
                                    : Qt::Checked);
    }
}

void VLWebSourcesTagsViewController::setTracks(const QList<VLTagSourceRecord>& tracks) {
    // The current track goes back to the first before the tables are rebuilt.
    currentTrack_ = 0;
    tracks_ = tracks;
    reloadTables();
}

void VLWebSourcesTagsViewController::reloadTables() {
    tracksTableView_->clearContents();
    tracksTableView_->setRowCount(int(tracks_.size()));
    for (int row = 0; row < tracks_.size(); ++row) {
        const VLTagSourceRecord& track = tracks_[row];
        tracksTableView_->setItem(row, 0, readOnlyItem(track.value(QStringLiteral("TRACK"))));
        tracksTableView_->setItem(row, 1, readOnlyItem(track.value(QStringLiteral("TITLE"))));
        // The length column is formatted by trackLengthText from the "_length" value.
        tracksTableView_->setItem(
            row, 2, readOnlyItem(trackLengthText(track.value(QStringLiteral("_length")))));
    }
    fitColumns(tracksTableView_);
    reloadTagsTable();
    // The files are rebuilt by paddedFiles from the window's files and the track count, so any
    // reordering done for an earlier release is discarded.
    files_ = paddedFiles(window_.metaSearch(), tracks_.size());
    reloadFilesTable();
}

void VLWebSourcesTagsViewController::reloadTagsTable() {
    const QSignalBlocker quiet(tagsTableView_);
    tagsTableView_->clearContents();
    // With no tracks, or the current index past them, the table is left empty.
    const QStringList names =
        currentTrack_ < tracks_.size() ? tagTableFieldNames(tracks_[currentTrack_]) : QStringList();
    tagsTableView_->setRowCount(int(names.size()));
    for (int row = 0; row < names.size(); ++row) {
        auto* box = new QTableWidgetItem(names[row]);
        // Checkable but not selectable; the table allows no selection anyway.
        box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        tagsTableView_->setItem(row, 0, box);
        tagsTableView_->setItem(row, 1, readOnlyItem(tracks_[currentTrack_].value(names[row])));
    }
    // The boxes are checked from excludedFields after filling, still under the signal blocker.
    showIncludedFields();
    fitColumns(tagsTableView_);
}

void VLWebSourcesTagsViewController::reloadFilesTable() {
    // clear() also removes the headers, so they are set again each time.
    filesModel_->clear();
    filesModel_->setHorizontalHeaderLabels({QStringLiteral("#"), tr("Filename"), tr("Length")});
    for (const CVLMetaData& file : files_) {
        // A file without a name shows "< no mapping >" in its row.
        const QString name = vlbridge::infoGetFilename(file);
        QList<QStandardItem*> row{
            new QStandardItem(vlbridge::metaGet(file, QStringLiteral("TRACK"))),
            new QStandardItem(name.isEmpty() ? tr("< no mapping >") : name),
            new QStandardItem(fileLengthText(file.infoGetLength()))};
        // Model rows follow files_ order, which the drop and key handlers rely on.
        filesModel_->appendRow(row);
    }
    fitColumns(filesTableView_);
}

void VLWebSourcesTagsViewController::resetCover() {
    // No cover data is kept, so the result gets no picture until a new cover is shown.
    cover_.reset();
    // The placeholder matches a dark or light palette.
    const QImage image = noCoverImage(isDarkPalette(palette()));
    coverView_->setPixmap(QPixmap::fromImage(image).scaled(
        coverView_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    coverView_->setAccessibleName(tr("No cover"));
    coverCheckBox_->setText(QString());
    // The box hides along with the cover it would include.
    coverCheckBox_->setHidden(true);
}

void VLWebSourcesTagsViewController::endProgressSheet() {
    if (progress_)
        progress_->endSheet();
}

void VLWebSourcesTagsViewController::showError(const QString& text) {
    // Ends the sheet and shows an empty release before the message.
    endProgressSheet();
    resetCover();
    setTracks({});
    presentError(text);
}

void VLWebSourcesTagsViewController::showRelease(const QString& releaseURL) {
    // From now on splitter moves count as the user's widths.
    isRestored_ = true;
    // Stored widths, or an even split, are applied now that this step is the one shown.
    applyPaneWidths();
    // A cover download of an earlier release is no longer followed.
    stopFollowingCoverDownload();
    setTracks({});
    resetCover();
    // Each request gets its own number; answers whose number is no longer current are dropped,
    // such as a first release still downloading when a second is opened.
    const int generation = ++releaseGeneration_;
    const QUrl url(releaseURL, QUrl::StrictMode);
    // An empty, malformed or scheme-less address gets a message and no download.
    if (releaseURL.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        presentError(tr("The release address is not valid."));
        return;
    }
    const std::shared_ptr<VLWebSource> source = window_.webSource();
    progress_ = makeSheet(&window_, *source);
    progress_->beginSheet(tr("Searching %1...").arg(source->name()), tr("Downloading metadata..."));
    QPointer<VLWebSourcesTagsViewController> self(this);
    // Delivers tracks on the main thread, then starts the cover download, which ends the sheet
    // itself when there is no cover.
    const auto deliver = [self, generation](QList<VLTagSourceRecord> tracks) {
        onMain(self, [generation, tracks = std::move(tracks)](auto& step) {
            if (generation != step.releaseGeneration_)
                return;
            step.setTracks(tracks);
            step.downloadCover();
        });
    };
    // Shows the error only while this request is still the current one.
    const auto fail = [self, generation](const QString& text) {
        onMain(self, [generation, text](auto& step) {
            if (generation == step.releaseGeneration_)
                step.showError(text);
        });
    };
    const QString address = url.toString(QUrl::FullyEncoded);
    if (auto custom = std::dynamic_pointer_cast<VLWebSourceCustom>(source)) {
        // The file count is read here, on the main thread, before the callback runs.
        const qsizetype fileCount = qsizetype(window_.metaSearch().size());
        window_.downloads().dataTask(
            address, [self, generation, custom, url, fileCount, deliver, fail](VLDataTaskOutcome outcome) {
                if (auto* error = std::get_if<VLDownloadError>(&outcome)) {
                    fail(error->localizedDescription);
                    return;
                }
                const std::optional<QString> page =
                    strictUtf8(std::get<VLDataTaskResult>(outcome).data);
                // A page that is not valid UTF-8, or a source without an album script, ends with
                // an empty release and no message.
                if (!page || !custom->parserScriptAlbum()) {
                    onMain(self, [generation](auto& step) {
                        if (generation != step.releaseGeneration_)
                            return;
                        step.endProgressSheet();
                        step.setTracks({});
                    });
                    return;
                }
                try {
                    // The album script runs inside the callback; its exceptions become messages
                    // through fail.
                    deliver(custom->runAlbumScript(*page, fileCount, url));
                } catch (...) {
                    fail(VLError::from(std::current_exception()).localizedDescription);
                }
            });
        return;
    }
    window_.downloads().jsonDataTask(address, [source, deliver, fail](VLJSONTaskOutcome outcome) {
        if (auto* error = std::get_if<VLDownloadError>(&outcome)) {
            fail(error->localizedDescription);
            return;
        }
        QList<VLTagSourceRecord> tracks = source->parseRelease(std::get<VLJSONValue>(outcome));
        for (VLTagSourceRecord& track : tracks) {
            // Every value of every track is trimmed: " Rock " becomes "Rock".
            for (auto it = track.begin(); it != track.end(); ++it) it.value() = it.value().trimmed();
        }
        deliver(std::move(tracks));
    });
}

void VLWebSourcesTagsViewController::downloadCover() {
    // Any earlier cover download stops being followed first.
    stopFollowingCoverDownload();
    // The cover comes only from the first track's "_coverurl".
    const QString address =
        tracks_.isEmpty() ? QString() : tracks_.first().value(QStringLiteral("_coverurl"));
    const QUrl url(address, QUrl::StrictMode);
    // Without a usable address the sheet ends and the placeholder stays.
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        endProgressSheet();
        return;
    }
    if (progress_ && progress_->informativeLabel())
        progress_->informativeLabel()->setText(tr("Downloading cover art..."));
    // Observers first: a refused address ends at once.
    followCoverDownload();
    coverTask_ = window_.downloads().startDownload(url.toString(QUrl::FullyEncoded));
}

void VLWebSourcesTagsViewController::followCoverDownload() {
    VLNotificationCenter& center = VLNotificationCenter::shared();
    // The service posts from its own threads, so each note arrives queued, after the handle was
    // kept: comparing the handle drops thumbnails of the same address and earlier releases.
    const auto observe = [this, &center](const char* name, auto handle) {
        coverObservers_.append(center.addObserver(
            QString::fromLatin1(name), this, [this, handle](const VLNotification& note) {
                // Notes while no task is kept, or from another task, are ignored.
                if (coverTask_ && note.object == coverTask_.get())
                    handle(note);
            }));
    };
    observe(VLDownloadService::downloadProgressChanged, [this](const VLNotification& note) {
        if (progress_)
            showDownloadProgress(*progress_, note);
    });
    // A cancelled cover leaves the placeholder without a message; a failed one also shows the
    // error.
    observe(VLDownloadService::downloadCancelled, [this](const VLNotification&) {
        stopFollowingCoverDownload();
        endProgressSheet();
        resetCover();
    });
    observe(VLDownloadService::downloadFailed, [this](const VLNotification& note) {
        stopFollowingCoverDownload();
        endProgressSheet();
        resetCover();
        presentError(note.userInfo.value(QStringLiteral("error")).toString());
    });
    // A finished download stops the following and ends the sheet before the bytes are shown.
    observe(VLDownloadService::downloadFinished, [this](const VLNotification& note) {
        stopFollowingCoverDownload();
        endProgressSheet();
        showCover(note.userInfo.value(QStringLiteral("data")).toByteArray(),
                  note.userInfo.value(QStringLiteral("mimeType")).toString());
    });
}

void VLWebSourcesTagsViewController::stopFollowingCoverDownload() {
    // Unregisters every observer and drops the handle, so late notes of this task match nothing.
    for (quint64 token : std::as_const(coverObservers_))
        VLNotificationCenter::shared().removeObserver(token);
    coverObservers_.clear();
    coverTask_.reset();
}

void VLWebSourcesTagsViewController::showCover(const QByteArray& data, const QString& mimeType) {
    const std::optional<QImage> image = vlimage::decodeImage(data);
    // Bytes that do not decode leave the placeholder, with no message.
    if (!image) {
        resetCover();
        return;
    }
    // The original bytes and type are kept for the result; only the display is scaled.
    cover_ = VLResultCover{data, mimeType};
    coverView_->setPixmap(QPixmap::fromImage(*image).scaled(coverView_->size(), Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation));
    const QSize size = vlimage::pixelSize(*image);
    // The same text names the cover for screen readers and labels the check box.
    const QString info = coverInfoText(size.width(), size.height(), data.size(), mimeType);
    coverView_->setAccessibleName(tr("Cover: %1").arg(info));
    coverCheckBox_->setText(info);
    // The box follows the stored choice, so a cover excluded in an earlier session starts
    // unchecked.
    coverCheckBox_->setChecked(!state_.excludeCover);
    coverCheckBox_->setHidden(false);
}

void VLWebSourcesTagsViewController::finishWithResult(bool merge) {
    // makeResultMetas receives the files in their current order, the tracks, the excluded field
    // names, the cover choice and the kept cover.
    window_.finish(makeResultMetas(files_, tracks_, state_.excludedFields, state_.excludeCover,
                                   cover_, window_.store()),
                   merge);
}

QVariantMap VLWebSourcesTagsViewController::currentWindowState() const {
    QList<int> widths;
    // Widths the user dragged come first; otherwise the live sizes, and those only once a release
    // has been shown; else no widths.
    if (state_.paneWidths)
        widths = {state_.paneWidths->first, state_.paneWidths->second};
    else if (splitView_->count() == 2 && isRestored_)
        widths = splitView_->sizes();
    return state_.toMap(widths);
}

void VLWebSourcesTagsViewController::restoreWindowState(const QVariantMap& state) {
    // Applies the stored state, then syncs the cover box; a toggle here writes the same choice
    // back.
    state_.apply(state);
    coverCheckBox_->setChecked(!state_.excludeCover);
}

void VLWebSourcesTagsViewController::applyPaneWidths() {
    // The width for both panes, at least 200: a 705-pixel splitter with a 5-pixel handle gives
    // 700.
    const int total = std::max(splitView_->width() - splitView_->handleWidth(), 200);
    if (state_.paneWidths) {
        // The first pane is clamped so both keep 100 pixels: a stored 650 of 700 becomes 600,
        // leaving 100.
        const int first = std::clamp(state_.paneWidths->first, 100, std::max(100, total - 100));
        splitView_->setSizes({first, total - first});
    } else {
        // Without stored widths the panes split evenly, the odd pixel going to the second.
        splitView_->setSizes({total / 2, total - total / 2});
    }
}

// ---- Window -------------------------------------------------------------------------------------

VLWebSourcesWindow::VLWebSourcesWindow(std::shared_ptr<VLWebSource> webSource,
                                       std::vector<CVLMetaData> metaSearch,
                                       Preferences& preferences, CVLMetaDataStore& store,
                                       VLDownloadService& downloads, QWidget* parent)
    : QDialog(parent),
      webSource_(std::move(webSource)),
      metaSearch_(std::move(metaSearch)),
      preferences_(preferences),
      store_(store),
      downloads_(downloads) {
    setObjectName(QStringLiteral("VLWebSourcesWindow"));
    setWindowTitle(tr("Tag Sources"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint);
    // Blocks input to every other window of the application while open.
    setWindowModality(Qt::ApplicationModal);
    steps_ = new QStackedWidget(this);
    // Both steps are built up front; steps_ shows the search step first because it was added
    // first.
    search_ = new VLWebSourcesSearchViewController(*this);
    tags_ = new VLWebSourcesTagsViewController(*this);
    steps_->addWidget(search_);
    steps_->addWidget(tags_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(steps_);
    // Return is the key of the shown step's Next or Save, whichever control has the keyboard.
    search_->nextButton()->setDefault(true);

    // The stored geometry is used only when results-step state is stored too; otherwise the dialog
    // opens at 800 by 600.
    const std::optional<QVariantMap> state = storedTagSourcesWindowState(
        preferences_.object(QLatin1String(vlprefkey::tagSourcesWindowState)));
    if (state) {
        restoreGeometry(preferences_.object(windowFrameKey).toByteArray());
        // Restored before any release is shown, so the first release uses the stored choices.
        tags_->restoreWindowState(*state);
    } else {
        resize(800, 600);
    }
}

VLWebSourcesWindow::~VLWebSourcesWindow() = default;

void VLWebSourcesWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus is placed once the dialog is shown, when the step's widgets can take it.
    if (steps_->currentWidget() == search_)
        search_->focusFirstField();
}

void VLWebSourcesWindow::showSearchStep() {
    steps_->setCurrentWidget(search_);
    // Next becomes the default again, as Save was while the results step showed.
    search_->nextButton()->setDefault(true);
    search_->focusFirstField();
}

void VLWebSourcesWindow::showResultsStep(const QString& releaseURL) {
    // The thumbnail downloads keep running but no longer reach the hidden search step.
    search_->removeAllDownloadObservers();
    steps_->setCurrentWidget(tags_);
    // Return saves, while focus starts on Merge.
    tags_->okButton()->setDefault(true);
    tags_->mergeButton()->setFocus();
    tags_->showRelease(releaseURL);
}

void VLWebSourcesWindow::finish(std::vector<CVLMetaData> result, bool merge) {
    // The result and merge choice are stored before done(), so they are in place when the caller
    // sees response 1.
    metaResult_ = std::move(result);
    saveIsMerge_ = merge;
    done(1);
}

void VLWebSourcesWindow::saveState() {
    // Stored once per dialog, since done() and a close can both lead here.
    if (stateSaved_)
        return;
    stateSaved_ = true;
    preferences_.setValue(windowFrameKey, saveGeometry());
    // The results step's state passes through tagSourcesWindowState before it is stored.
    preferences_.setValue(QLatin1String(vlprefkey::tagSourcesWindowState),
                          tagSourcesWindowState(tags_->currentWindowState()));
}

void VLWebSourcesWindow::done(int response) {
    // Every way out, whether Cancel, Save, Merge or the close button, saves the state first.
    saveState();
    QDialog::done(response);
}

// A close while visible ends with the stop response; one after done() finds the dialog hidden and
// keeps the earlier response.
void VLWebSourcesWindow::closeEvent(QCloseEvent* event) {
    // The close button: the state is stored and nothing is written.
    if (isVisible())
        done(TextInputWindowController::stopResponse);
    event->accept();
}
