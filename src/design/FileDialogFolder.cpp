#include "design/FileDialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ulv::design {

QString fileDialogFolder(const QString& lastChosen)
{
    if (!lastChosen.isEmpty() && QFileInfo(lastChosen).isDir()) {
        return lastChosen;
    }
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) {
        return pictures;
    }
    return QDir::homePath();
}

} // namespace ulv::design
