#pragma once

// The facts Qt's own file dialog lists beside each name (size, kind, date of change) in Spanish.
// The dialog writes them in the system's locale (the environment's, often English or "C": "Folder",
// "15 Dec 2026", "1.50 KiB") and Qt's Spanish translations lack the word for a folder; the rest of
// the dialog speaks Spanish through those translations. Main thread.

#include <QIdentityProxyModel>

class QFileDialog;

namespace ulv::design {

// Over the dialog's file-system model: the size as every size of the program is written
// (platform/NumberText.h: "354 kB", "4,2 MB"), "Carpeta" for a folder's kind and the date of change
// as "15 dic 2026, 14:30" in the user's time zone.
class SpanishFileFacts : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// Gives the dialog that model, once it lists files with Qt's widgets (a native dialog already
// speaks the desktop's language, and one not shown yet has no list): from the dialog's show on.
void useSpanishFileFacts(QFileDialog& dialog);

} // namespace ulv::design
