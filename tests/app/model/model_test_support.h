// Shared pieces of the model tests: a temporary folder with fixture copies and its own settings
// file, a model over those settings, the model's invariants, and a small filter language.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <set>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "bridge/cvl_audio_file.h"
#include "model/vl_metadata_error.h"
#include "model/vl_metadata_service.h"
#include "model/vl_progress.h"
#include "settings/preferences.h"
#include "support/fault_sweep.h"

// The same printer as the formatter tests', for readable failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace vlmodeltest {

// Where a write's alert says the new version of a.flac, gone from its folder Music, is kept:
// the path quoted after "its new version is kept at", once the whole alert is checked; empty
// (and the test fails) when the alert is another.
inline QString keptVersionNamedIn(const QString& alert) {
    const QString marker = QStringLiteral("its new version is kept at \"");
    const qsizetype at = alert.indexOf(marker);
    const QString kept = at < 0 ? QString() : alert.mid(at + marker.size()).section(u'"', 0, 0);
    EXPECT_EQ(alert,
              QStringLiteral("Cannot write tags to file \"a.flac\" (the file is gone from its "
                             "folder; its new version is kept at \"%1\") in folder \"Music\"")
                  .arg(kept));
    return kept;
}

// The file read with the engine directly, with the given tag kinds. One store for all, so that
// a record read here can be written through the model.
inline CVLMetaData engineRead(const QString& path, std::int64_t mask = -1) {
    CVLMetaData meta;
    static CVLMetaDataStore store;
    CVLAudioFile::ReadData(vlbridge::toEnginePath(path), 0, mask, meta, store);
    return meta;
}

inline QString fixture(const QString& name) {
    return QStringLiteral(VELORA_FIXTURES_DIR "/") + name;
}

// A record's fields as (name, values), in record order.
using Fields = std::vector<std::pair<QString, QStringList>>;

inline Fields fieldsOf(const CVLMetaData& meta) {
    Fields fields;
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
        QStringList values;
        for (std::uint64_t j = 0; j < meta.metaEnumValueCount(i); ++j)
            values.append(vlbridge::fromEngine(meta.metaEnumValue(i, j)));
        fields.emplace_back(vlbridge::fromEngine(meta.metaEnumName(i)), values);
    }
    return fields;
}

inline CVLMetaData recordWith(const Fields& fields) {
    CVLMetaData meta;
    for (const auto& [name, values] : fields) {
        for (const QString& value : values) vlbridge::metaAdd(meta, name, value);
    }
    return meta;
}

// A folder for one test, a settings file in it, and a model over those settings.
// Makes the file read-only for this process: the immutable flag for root (whom permissions do
// not stop), else the permission bits. Undone by the destructor.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(QString path) : path_(std::move(path)) {
        if (geteuid() == 0) {
            const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0)
                ::close(fd);
            ok_ = immutable_;
        } else {
            ok_ = ::chmod(QFile::encodeName(path_).constData(), 0444) == 0;
        }
    }
    ~ReadOnlyFile() {
        if (immutable_) {
            const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool ok() const { return ok_; }

private:
    QString path_;
    bool immutable_ = false;
    bool ok_ = false;
};

class ModelTest : public ::testing::Test {
protected:
    ModelTest()
        : preferences_(std::make_unique<Preferences>(settings_.filePath("Velora.ini"))),
          service_(std::make_unique<VLMetadataService>(*preferences_)) {}

    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(settings_.isValid());
    }

    // The folder's path joined with a relative path.
    QString path(const QString& relative) const { return folder_.filePath(relative); }

    // Copies the fixture into the folder (creating subfolders) and answers the copy's path.
    QString copy(const QString& fixtureName, QString as = {}) const {
        if (as.isEmpty())
            as = fixtureName;
        const QString target = path(as);
        QDir().mkpath(QFileInfo(target).path());
        EXPECT_TRUE(QFile::copy(fixture(fixtureName), target)) << qPrintable(target);
        QFile::setPermissions(
            target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return target;
    }

    // A file with that content (subfolders created).
    QString place(const QString& relative, const QByteArray& content = {}) const {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).path());
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return target;
    }

    // A copy of the untagged MP3 with this title written through the model.
    QString titled(const QString& relative, const QString& title) {
        const QString file = copy("mp3-notag.mp3", relative);
        CVLMetaData meta;
        vlbridge::metaSet(meta, "TITLE", title);
        service().writeTags(file, 0, meta);
        return file;
    }

    // Copies of an untagged MP3 with the given titles written through the model, loaded in
    // this order.
    QStringList loadTitled(const QStringList& titles, const QString& prefix = "t") {
        QStringList paths;
        for (qsizetype i = 0; i < titles.size(); ++i)
            paths.append(titled(QStringLiteral("%1%2.mp3").arg(prefix).arg(i), titles[i]));
        service().loadFiles(paths, nullptr, true);
        return paths;
    }

    // Writes the record into the file while another program takes the file away during the
    // write; answers the alert's text (empty when the write went through).
    QString alertOfAWriteThatLosesTheFile(const QString& file, const CVLMetaData& edited) {
        try {
            const velora_test::lost_target_replace losing;
            service().writeTags(file, 0, edited);
        } catch (const VLMetadataError& error) {
            return error.errorDescription();
        }
        return {};
    }

    VLMetadataService& service() { return *service_; }
    Preferences& preferences() { return *preferences_; }

    // The visible records' values of a field (an information field when it begins with "_").
    QStringList visibleValues(const QString& field) const {
        QStringList values;
        for (const CVLMetaData& meta : service_->snapshot()->visible()) {
            values.append(field.startsWith(u'_') ? vlbridge::infoGet(meta, field.mid(1))
                                                 : vlbridge::metaFormat(meta, field));
        }
        return values;
    }

    QTemporaryDir folder_;
    QTemporaryDir settings_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<VLMetadataService> service_;
};

// Checks what must hold after every operation of the model.
inline void expectInvariants(const VLModelSnapshot& s) {
    const auto checkList = [](const std::vector<CVLMetaData>& list,
                              const QHash<QString, std::int64_t>& index, const char* which) {
        std::set<QString> keys;
        for (std::size_t row = 0; row < list.size(); ++row) {
            const CVLMetaData& meta = list[row];
            const QString key = vlpath::key(vlbridge::infoGetFilepath(meta));
            keys.insert(key);
            ASSERT_TRUE(index.contains(key)) << which << " row " << row << " not indexed";
            // A later record with the same key wins.
            EXPECT_GE(index.value(key), std::int64_t(row)) << which;
            EXPECT_EQ(vlbridge::infoGetFilepath(meta),
                      vlbridge::infoGetFolderpath(meta) + vlbridge::infoGetFilename(meta));
        }
        EXPECT_EQ(std::size_t(index.size()), keys.size()) << which;
        for (auto it = index.cbegin(); it != index.cend(); ++it) {
            ASSERT_GE(it.value(), 0);
            ASSERT_LT(it.value(), std::int64_t(list.size())) << which;
            EXPECT_EQ(vlpath::key(vlbridge::infoGetFilepath(list[std::size_t(it.value())])),
                      it.key())
                << which;
        }
    };
    checkList(s.metadatas, s.filePathsToModelIndexes, "full");
    for (std::size_t row = 0; row < s.metadatas.size(); ++row)
        EXPECT_EQ(s.metadatas[row].index(), std::int64_t(row));
    if (s.isFiltered) {
        checkList(s.metadatasFiltered, s.filePathsToModelIndexesFiltered, "filtered");
        for (const CVLMetaData& meta : s.metadatasFiltered) {
            ASSERT_GE(meta.index(), 0);
            ASSERT_LT(meta.index(), std::int64_t(s.metadatas.size()));
            EXPECT_TRUE(isSameRecord(s.metadatas[std::size_t(meta.index())], meta));
        }
    } else {
        EXPECT_TRUE(s.metadatasFiltered.empty());
        EXPECT_TRUE(s.filePathsToModelIndexesFiltered.isEmpty());
        EXPECT_FALSE(s.filterString.has_value());
    }
}

inline void expectInvariants(const VLMetadataService& service) {
    expectInvariants(*service.snapshot());
}

// A small filter language for the tests: "FIELD~TEXT" matches records whose field (an
// information field when it begins with "_") contains TEXT; anything else does not parse.
// Says "cancelled" from the (n+1)-th question on.
class CancelAfter : public VLProgress {
public:
    explicit CancelAfter(int checks) : left_(checks) {}
    bool isCancelled() const override { return left_.fetch_sub(1) <= 0; }

private:
    mutable std::atomic<int> left_;
};

class ContainsFilterParser : public VLRecordFilterParser {
public:
    std::unique_ptr<const VLRecordFilter> parse(const QString& expression) const override {
        const qsizetype tilde = expression.indexOf(u'~');
        if (tilde <= 0)
            return nullptr;
        return std::make_unique<Filter>(expression.left(tilde), expression.mid(tilde + 1));
    }

private:
    class Filter : public VLRecordFilter {
    public:
        Filter(QString field, QString text) : field_(std::move(field)), text_(std::move(text)) {}
        bool matches(const CVLMetaData& meta) const override {
            const QString value = field_.startsWith(u'_') ? vlbridge::infoGet(meta, field_.mid(1))
                                                          : vlbridge::metaFormat(meta, field_);
            return value.contains(text_);
        }

    private:
        QString field_;
        QString text_;
    };
};

}  // namespace vlmodeltest
