// The folder and save dialogs open among the user's pictures, or where the last one was left, never
// in the process's working folder. Each test runs in a process of its own, so the home folder and the
// working folder set here reach no other test.
#include "app/WidgetDesktopServices.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace ulv::app {
namespace {

class DesktopDialogsTest : public ::testing::Test
{
protected:
    DesktopDialogsTest()
    {
        std::filesystem::create_directories(home / "Pictures");
        std::filesystem::create_directories(work);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        QDir::setCurrent(QString::fromStdString(work.string()));
    }

    // Answers the next file dialog once it shows: `answer` sees it and closes it.
    static void answerNextDialog(std::function<void(QFileDialog&)> answer)
    {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog != nullptr && dialog->isVisible()) {
                    poll->deleteLater();
                    poll->stop();
                    answer(*dialog);
                    return;
                }
            }
        });
        poll->start(10);
    }

    // The folder the next folder dialog shows; it is answered with `choice`, or cancelled.
    std::string folderShown(std::optional<std::filesystem::path> choice = std::nullopt)
    {
        QString shown;
        answerNextDialog([&](QFileDialog& dialog) {
            shown = dialog.directory().absolutePath();
            if (choice) {
                // Entering the folder and accepting chooses it, with nothing typed to resolve.
                dialog.setDirectory(QString::fromStdString(choice->string()));
                QMetaObject::invokeMethod(&dialog, "accept");
            } else {
                dialog.reject();
            }
        });
        const auto chosen =
            services.chooseFolder({"Elige tu carpeta", "Usar esta carpeta", "Elegir carpeta"});
        EXPECT_EQ(chosen, choice);
        return shown.toStdString();
    }

    static std::string path(const std::filesystem::path& folder) { return folder.string(); }

    test::TempDir dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path work = dir / "source";
    QWidget window;
    WidgetDesktopServices services{&window};
};

TEST_F(DesktopDialogsTest, FolderDialogOpensInPicturesThenWhereTheLastChoiceSat)
{
    EXPECT_EQ(folderShown(), path(home / "Pictures"));

    const std::filesystem::path library = home / "Fotos" / "Familia";
    std::filesystem::create_directories(library);
    EXPECT_EQ(folderShown(library), path(home / "Pictures"));
    EXPECT_EQ(folderShown(), path(home / "Fotos"));

    // A folder gone since falls back to Pictures, and without Pictures to the home folder.
    std::filesystem::remove_all(home / "Fotos");
    EXPECT_EQ(folderShown(), path(home / "Pictures"));
    std::filesystem::remove_all(home / "Pictures");
    EXPECT_EQ(folderShown(), path(home));
}

// The explanation of what choosing a folder will do is read whole inside the dialog, as plain text; the
// title bar, which cuts what does not fit, holds only a short title.
TEST_F(DesktopDialogsTest, FolderDialogWritesItsExplanationInsideAndKeepsAShortTitle)
{
    const QString explanation = QStringLiteral(
        "Elige tu carpeta de fotografías. Al organizar por fechas, ULV Fotos puede mover archivos "
        "a Año/Mes y actualizar su fecha de captura con una vista previa y un respaldo. <b>no</b>");
    QString title;
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    bool wholeAndAboveTheFolders = false;
    answerNextDialog([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        if (auto* line = dialog.findChild<QLabel*>("file-dialog-message");
            line != nullptr && line->isVisible()) {
            shown = line->text();
            format = line->textFormat();
            const QWidget* list = dialog.findChild<QWidget*>("sidebar");
            wholeAndAboveTheFolders =
                line->height() >= line->heightForWidth(line->width()) && list != nullptr &&
                line->mapTo(&dialog, QPoint(0, line->height())).y() <= list->mapTo(&dialog, QPoint()).y();
        }
        dialog.reject();
    });
    EXPECT_EQ(services.chooseFolder(
                  {explanation.toStdString(), "Usar esta carpeta", "Elegir carpeta de originales"}),
              std::nullopt);
    EXPECT_EQ(title, "Elegir carpeta de originales");
    EXPECT_EQ(shown, explanation);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(wholeAndAboveTheFolders);
}

TEST_F(DesktopDialogsTest, SaveDialogProposesTheNameInPictures)
{
    QString proposed;
    answerNextDialog([&](QFileDialog& dialog) {
        proposed = dialog.selectedFiles().value(0);
        dialog.reject();
    });
    EXPECT_EQ(services.chooseSaveFile({"ULV-Fotos-organizacion.json", "JSON", "json", {}}), std::nullopt);
    EXPECT_EQ(proposed.toStdString(), path(home / "Pictures" / "ULV-Fotos-organizacion.json"));
}

} // namespace
} // namespace ulv::app
