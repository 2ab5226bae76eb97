// SPDX-License-Identifier: GPL-3.0-or-later
// The chooser of a file to import with Qt.
#include "views/ImportDialog.h"

#include <QDir>
#include <QFileDialog>

namespace qm {

std::string ImportDialog::askFile(ui::Dialog& owner) {
    return QFileDialog::getOpenFileName(&owner, QStringLiteral("Import From"), QDir::homePath(),
                                        QStringLiteral("Contacts and exports (*.vcf *.vcard *.csv *.json);;"
                                                       "All files (*)"))
        .toStdString();
}

} // namespace qm
