// Qt's own texts and the dates Qt formats are Spanish once the program's translations are installed.
// Each test runs in a process of its own, so the default locale set here reaches no other test.
#include "app/Translations.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>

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

} // namespace
} // namespace ulv::app
