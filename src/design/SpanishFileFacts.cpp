#include "design/SpanishFileFacts.h"

#include "platform/NumberText.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace ulv::design {
namespace {

// The columns of Qt's file-system model.
enum Column
{
    name,
    size,
    kind,
    changed,
};

const QLocale& spanish()
{
    static const QLocale locale(QLocale::Spanish, QLocale::Mexico);
    return locale;
}

} // namespace

QVariant SpanishFileFacts::data(const QModelIndex& index, int role) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || index.column() == Column::name) {
        return QIdentityProxyModel::data(index, role);
    }
    const QModelIndex file = mapToSource(index);
    const bool folder = files->isDir(file);
    switch (index.column()) {
    case Column::size:
        return folder ? QString() : QString::fromStdString(formatByteCount(files->size(file)));
    case Column::kind:
        // A file's kind is the MIME type's comment, which follows the program's own locale.
        return folder ? QStringLiteral("Carpeta") : QIdentityProxyModel::data(index, role);
    case Column::changed:
        return spanish().toString(files->lastModified(file).toLocalTime(),
                                  QStringLiteral("d MMM yyyy, HH:mm"));
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

void useSpanishFileFacts(QFileDialog& dialog)
{
    if (dynamic_cast<SpanishFileFacts*>(dialog.proxyModel()) != nullptr) {
        return;
    }
    auto* facts = new SpanishFileFacts(&dialog);
    dialog.setProxyModel(facts);
    if (dialog.proxyModel() != facts) {
        delete facts; // no list of its own: native, or not shown yet
    }
}

} // namespace ulv::design
