// Qt's own texts and the dates Qt formats are Spanish once the program's translations are installed.
// Each test runs in a process of its own, so the default locale set here reaches no other test.
#include "app/Translations.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

#include <QAbstractProxyModel>
#include <QDate>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QTreeView>

#include <gtest/gtest.h>

namespace ulv::app {
namespace {

TEST(Translations, StandardButtonsMenusAndDatesAreSpanish)
{
    ASSERT_TRUE(installSpanishTranslations()) << "qt6-translations-l10n is installed by the install script";

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Cancelar");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), "Guardar");

    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        entries << action->text();
    }
    EXPECT_TRUE(entries.join('|').contains("Pegar")) << entries.join('|').toStdString();

    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 14), QStringLiteral("d MMMM yyyy")), "14 diciembre 2026");
}

// Qt's file dialog writes sizes, kinds and dates in the system's locale ("1.50 KiB", "Folder",
// "15 Dec 2026"), whatever the program's.
TEST(Translations, FileDialogsListSizesKindsAndDatesInSpanish)
{
    const test::ScopedTimeZone utc("UTC");
    installSpanishTranslations();
    test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    ASSERT_TRUE(QDir(folder).mkdir("Viaje"));
    QFile file(folder + "/nota.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1536, 'x'));
    file.close();
    // Set once the bytes are written, which would stamp the file again.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime(QDate(2026, 12, 15), QTime(20, 30), QTimeZone::utc()),
                     QFileDevice::FileModificationTime);
    file.close();

    QFileDialog dialog(nullptr, QStringLiteral("Elegir"), folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // What the dialog's list shows, through whatever model it has.
    auto* list = dialog.findChild<QTreeView*>("treeView");
    auto* files = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(files, nullptr);
    const auto shown = [&](const QString& name, int column) {
        QModelIndex index = files->index(folder + "/" + name, column);
        if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(list->model())) {
            index = proxy->mapFromSource(index);
        }
        return list->model()->data(index).toString();
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !shown("nota.txt", 3).isEmpty() && !shown("Viaje", 2).isEmpty(); }));
    EXPECT_EQ(shown("nota.txt", 1), "2 kB");
    EXPECT_EQ(shown("Viaje", 2), "Carpeta");
    EXPECT_EQ(shown("nota.txt", 3), "15 dic 2026, 20:30");
}

} // namespace
} // namespace ulv::app
