// SPDX-License-Identifier: GPL-3.0-or-later
// The sync folder's chooser with Qt.
#include "views/SyncFolderDialog.h"

#include <QFileDialog>

namespace qm {

std::string SyncFolderDialog::askFolder(const std::string& start) {
    return QFileDialog::getExistingDirectory(this, QStringLiteral("Sync Folder"), QString::fromStdString(start))
        .toStdString();
}

} // namespace qm
