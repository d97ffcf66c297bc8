/*
 * Tests VLLegacyActionImport: how it orders legacy files, how each readable file becomes an action
 * group under one "Imported" category, and how failures are reported through VLErrorService. The
 * fixture installs RecordedAlerts as the alert presenter before each test, so the error texts
 * shown can be checked, and removes it afterwards. Files are written into a temporary folder.
 */
#include "actioneditors/vl_legacy_action_import.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/vl_error_service.h"

namespace {

// Records the description of each error presented. The interactive alerts answer fixed values, so
// no test waits on a dialog.
class RecordedAlerts : public VLAlertPresenter {
public:
    void presentError(const VLError& error) override { shown.append(error.localizedDescription); }
    VLAlertResponse runErrorAlert(const VLError&) override { return VLAlertResponse::first; }
    BatchAnswer runBatchErrorAlert(const VLError&, const QString&, bool, bool) override {
        return {};
    }
    QStringList shown;
};

class LegacyImport : public ::testing::Test {
protected:
    void SetUp() override {
        alerts_ = std::make_shared<RecordedAlerts>();
        VLErrorService::setAlertPresenter(alerts_);
    }
    void TearDown() override { VLErrorService::setAlertPresenter(nullptr); }

    // Answers the file's full path. The QFile is closed when it goes out of scope, so the text is
    // on disk before the import reads it.
    QString write(const QString& name, const QByteArray& text) {
        QFile file(folder_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }

    QTemporaryDir folder_;
    std::shared_ptr<RecordedAlerts> alerts_;
    VLErrorService errors_;
};

QStringList titles(const VLActionGroupsNode& category) {
    QStringList list;
    for (const auto& child : category.children) list << child.get()->title;
    return list;
}

TEST(LegacyImportOrder, SortsByTheEscapedFileURLBytewise) {
    // Bytes compare uppercase before lowercase, so "A" precedes "a".
    EXPECT_EQ(VLLegacyActionImport::sortedPaths({"/m/b.vla", "/m/A.vla", "/m/a.vla"}),
              (QStringList{"/m/A.vla", "/m/a.vla", "/m/b.vla"}));
    // "My Tags" sorts as "My%20Tags": after "My!Tags", which it would precede unescaped.
    EXPECT_EQ(VLLegacyActionImport::sortedPaths({"/m/My Tags.vla", "/m/My!Tags.vla"}),
              (QStringList{"/m/My!Tags.vla", "/m/My Tags.vla"}));
}

TEST_F(LegacyImport, EachReadableFileBecomesAGroupAndFailuresAreShownOnce) {
    const QStringList paths{
        write("c.vla", "T=1\nF=TITLE\n1=2\n[#\nT=6\nF=x\n"),
        write("b.vla", "T=99\nF=TITLE\n"),
        write("My Tags.vla", ""),
    };
    const auto category = VLLegacyActionImport::importFiles(paths, errors_);
    ASSERT_TRUE(category);
    EXPECT_EQ(category->type, VLActionGroupsNodeType::category);
    EXPECT_EQ(category->title, "Imported");
    EXPECT_FALSE(category->identifier.isEmpty());
    // b fails with an unknown type and is left out. "My%20Tags" precedes "c" because 'M' sorts
    // before 'c'.
    EXPECT_EQ(titles(*category), (QStringList{"My Tags", "c"}));
    EXPECT_TRUE(category->children[0]->actions.empty()) << "an empty file: a group without actions";
    // The c file holds two records, so its group gets two actions.
    EXPECT_EQ(category->children[1]->actions.size(), 2u);
    EXPECT_EQ(category->children[1]->type, VLActionGroupsNodeType::action);
    EXPECT_NE(category->children[0]->identifier, category->children[1]->identifier);
    ASSERT_EQ(alerts_->shown.size(), 1);
    EXPECT_EQ(alerts_->shown[0], "Error when importing 'b':\n\nUnknown action type: 99\n\n"
                                 "The action group is ignored and not imported.");
}

TEST_F(LegacyImport, AllFailingImportsNothing) {
    const QStringList paths{write("x.vla", "T=99\n"), folder_.filePath("missing.vla")};
    // When no file yields a group, the result is empty, yet each failure is still shown.
    EXPECT_FALSE(VLLegacyActionImport::importFiles(paths, errors_));
    ASSERT_EQ(alerts_->shown.size(), 2);
    // A file that cannot be read shows the reader's own error, without the import's wording.
    EXPECT_FALSE(alerts_->shown[0].startsWith("Error when importing"));
    EXPECT_TRUE(alerts_->shown[1].startsWith("Error when importing 'x'"));
}

}  // namespace
