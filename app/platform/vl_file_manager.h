// "Show in File Manager": asks the desktop's file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) to show the files selected; where no file manager
// answers, the folder of the first file is opened instead. The call never blocks: the answer
// arrives later on the context's thread.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

// Opens a folder (by default with the desktop's opener).
using VLOpenFolder = std::function<void(const QUrl& folder)>;

// Does nothing for an empty list. `context` owns the pending call; the fallback is skipped when
// it is gone.
void showInFileManager(const QList<QUrl>& fileURLs, QObject* context, VLOpenFolder openFolder = {});
