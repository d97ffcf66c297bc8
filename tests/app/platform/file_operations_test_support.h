// Small helpers of the file-operation and file-command tests.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <functional>
#include <string>

#include "platform/vl_file_operations.h"
#include "support/read_only_folder.h"

namespace vlfileopstest {

inline QString q(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// Runs the operation, expects a VLFileOperationError of that kind and answers it.
inline VLFileOperationError expectThrowsKind(VLFileOperationError::Kind kind,
                                             const std::function<void()>& operation) {
    try {
        operation();
    } catch (const VLFileOperationError& error) {
        EXPECT_EQ(int(error.kind), int(kind)) << error.text().toStdString();
        return error;
    }
    ADD_FAILURE() << "no VLFileOperationError thrown";
    return VLFileOperationError(VLFileOperationError::Kind::Other, 0, {},
                                VLFileOperationError::Operation::Move);
}

using ReadOnlyFolder = velora_test::read_only_folder;

}  // namespace vlfileopstest
