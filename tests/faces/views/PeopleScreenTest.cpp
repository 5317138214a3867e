// The People screen in a window of its own: the empty state and the known names, an analysis from
// the button to the cards, a person's page with its controls, the erase behind its confirmation
// (the screen's own alert answered by Return, by closing and by its button), the missing models'
// text, and the portraits.

#include "faces/views/PeopleScreen.h"
#include "FaceTestSupport.h"
#include "design/SectionedGrid.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "faces/views/FacePortrait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace ulv::faces {
namespace {

using test::waitUntil;

class PeopleView : public ::testing::Test
{
protected:
    test::FacesFixture f;
    std::unique_ptr<PeopleScreen> screen;

    void show(std::shared_ptr<FaceEngine> engine = nullptr)
    {
        screen = std::make_unique<PeopleScreen>(*f.store, *f.features, engine ? engine : f.engine);
        screen->resize(1100, 800);
        screen->show();
    }
    template <typename T> T* find(const char* name) const
    {
        T* widget = screen->findChild<T*>(QString::fromUtf8(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QString message() const { return find<design::UlvaraLabel>("mensajePersonas")->text(); }
    void analyse()
    {
        QTest::mouseClick(find<design::UlvaraButton>("analizarFotos"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !screen->model().running() && !f.store->processingImages(); }));
    }
    void clickItem(design::SectionedGrid* grid, int item, QPoint offset = {20, 20})
    {
        const QRect rect = grid->itemRect({0, item});
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          rect.topLeft() - QPoint(0, grid->scrollPosition()) + offset);
    }
};

TEST_F(PeopleView, EmptyIndexInvitesToAnalyseAndListsTheKnownNames)
{
    PhotoAsset photo = f.photo("a.jpg");
    photo.personal.people = {"Luis", "Ana"};
    f.setPhotos({photo});
    show();
    EXPECT_TRUE(find<QWidget>("empiezaPorTusPersonas")->isVisible());
    const auto links = screen->findChildren<QAbstractButton*>(QStringLiteral("nombreConocido"));
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0]->text(), "Ana");
    QTest::mouseClick(links[1], Qt::LeftButton);
    EXPECT_EQ(f.store->destination(), Destination::photos);
    EXPECT_EQ(f.store->query(), "Luis");
}

TEST_F(PeopleView, AnalysisFillsTheGridAndAPersonIsNamedFromItsPage)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::red),
                 f.colouredPhoto("c.png", Qt::blue)});
    show();
    analyse();
    EXPECT_EQ(message(),
              "2 grupos · 3 rostros · 0 fotos sin análisis. Revisa los nombres antes de confirmarlos.");
    auto* grid = find<design::SectionedGrid>("gruposDePersonas");
    EXPECT_FALSE(find<QWidget>("empiezaPorTusPersonas")->isVisible());
    EXPECT_EQ(grid->visibleItems().size(), 2u);

    clickItem(grid, 0);
    auto* field = find<QLineEdit>("nombrePersona");
    ASSERT_TRUE(field->isVisible());
    auto* confirm = find<design::UlvaraButton>("confirmarNombre");
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_TRUE(find<design::UlvaraButton>("unirCon")->isEnabled());
    QTest::keyClicks(field, "  Ana ");
    ASSERT_TRUE(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(message(), "Nombre aplicado a las fotografías confirmadas");
    EXPECT_EQ(field->text(), "  Ana ");
    EXPECT_EQ(f.store->catalog().assets[0].personal.people, std::vector<std::string>{"Ana"});

    // "No es esta persona" on the first face moves it out; the page stays on Ana with one face.
    auto* faces = find<design::SectionedGrid>("rostrosDePersona");
    ASSERT_EQ(faces->visibleItems().size(), 2u);
    const QRect tile = faces->itemRect({0, 0});
    clickItem(faces, 0, QPoint(20, tile.height() - 14));
    EXPECT_EQ(screen->model().shownPerson()->samples.size(), 1u);
    EXPECT_EQ(screen->model().sortedPeople().size(), 3u);

    // Back to the overview: Ana's card comes first.
    QTest::mouseClick(find<design::UlvaraButton>("volverAPersonas"), Qt::LeftButton);
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(grid->isVisible());
}

TEST_F(PeopleView, MergeMenuShowsEachUnnamedPersonWithItsFace)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::blue),
                 f.colouredPhoto("c.png", Qt::green)});
    show();
    analyse();
    EXPECT_EQ(find<design::UlvaraLabel>("piePersonas")->text(),
              "Modelo face-api · análisis local · puedes separar coincidencias incorrectas y borrar el "
              "índice facial.");
    clickItem(find<design::SectionedGrid>("gruposDePersonas"), 0);
    QMenu* menu = find<design::UlvaraButton>("unirCon")->menu();
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    std::set<QRgb> colours;
    for (const QAction* action : actions) {
        EXPECT_EQ(action->text(), "Persona sin nombre (1)");
        const QImage face = action->icon().pixmap(32, 32).toImage();
        ASSERT_FALSE(face.isNull());
        colours.insert(face.pixel(face.width() / 2, face.height() / 2));
    }
    // Two faces, two colours: the entries can be told apart.
    EXPECT_EQ(colours.size(), 2u);
}

// "Unir con…" and the menu beside the analysis sit at the right edge of the screen: their menus open
// inside the window, not from the button's left edge out past it.
TEST_F(PeopleView, MenusAtTheRightEdgeOpenInsideTheWindow)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red), f.colouredPhoto("b.png", Qt::blue),
                 f.colouredPhoto("c.png", Qt::green)});
    show();
    // The window's right edge inside the offscreen screen (800 x 600), which is narrower than the
    // screen's smallest width: the window is what bounds the menus, as on a wide screen.
    screen->setGeometry(-400, 20, 1100, 560);
    analyse();
    // The menu's place while it is open (each opens in a loop of its own until closed).
    const auto placeOf = [](QMenu* menu, const std::function<void()>& open) {
        QRect shown;
        QTimer::singleShot(0, menu, [&] {
            shown = menu->isVisible() ? menu->geometry() : QRect();
            menu->close();
        });
        open();
        return shown;
    };
    const auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    auto* more = find<QToolButton>("menuPersonas");
    const QRect moreMenu = placeOf(more->menu(), [&] { more->showMenu(); });
    EXPECT_FALSE(moreMenu.isEmpty());
    EXPECT_TRUE(screen->frameGeometry().contains(moreMenu))
        << text(moreMenu) << " in " << text(screen->frameGeometry());

    clickItem(find<design::SectionedGrid>("gruposDePersonas"), 0);
    auto* merge = find<design::UlvaraButton>("unirCon");
    const QRect mergeMenu = placeOf(merge->menu(), [&] { merge->showMenu(); });
    ASSERT_EQ(merge->menu()->actions().size(), 2);
    EXPECT_FALSE(mergeMenu.isEmpty());
    EXPECT_TRUE(screen->frameGeometry().contains(mergeMenu))
        << text(mergeMenu) << " in " << text(screen->frameGeometry());
    // Still under the button.
    const QRect button(merge->mapToGlobal(QPoint(0, 0)), merge->size());
    EXPECT_EQ(mergeMenu.top(), button.bottom() + 1);
    EXPECT_LE(mergeMenu.left(), button.left());
    EXPECT_GE(mergeMenu.right(), button.right());
}

TEST_F(PeopleView, TheMissingModelsAreNamedInTheMessage)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red)});
    show(std::make_shared<FaceEngine>(neural::makeFaceNetworks(QStringLiteral("/nonexistent"))));
    analyse();
    EXPECT_TRUE(message().contains("1 foto sin análisis")) << message().toStdString();
    EXPECT_TRUE(message().contains("«a.png»")) << message().toStdString();
    EXPECT_TRUE(message().contains("No se encontró el modelo de reconocimiento facial"))
        << message().toStdString();
    EXPECT_TRUE(find<design::UlvaraButton>("analizarFotos")->isEnabled());
}

TEST_F(PeopleView, EraseAsksFirstAndIsRefusedWhileAnImageJobRuns)
{
    f.setPhotos({f.colouredPhoto("a.png", Qt::red)});
    show();
    analyse();
    int asked = 0;
    bool answer = false;
    screen->setEraseConfirmation([&](QWidget*) {
        ++asked;
        EXPECT_TRUE(screen->model().erasing());
        return answer;
    });
    screen->requestErase();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.features->faces().samples.size(), 1u);

    f.store->setProcessingImages(true);
    EXPECT_FALSE(find<QAbstractButton>("menuPersonas")->isEnabled());
    EXPECT_FALSE(find<design::UlvaraButton>("analizarFotos")->isEnabled());
    answer = true;
    screen->requestErase();
    EXPECT_EQ(asked, 1);
    f.store->setProcessingImages(false);

    screen->requestErase();
    EXPECT_EQ(message(), "Índice facial borrado");
    EXPECT_TRUE(find<QWidget>("empiezaPorTusPersonas")->isVisible());
    EXPECT_FALSE(std::filesystem::exists(f.cropFolder()));
}

enum class AlertAnswer
{
    returnKey,
    windowClose,
    eraseButton,
};

struct EraseAlertCase
{
    const char* name;
    AlertAnswer answer;
    bool erased;
};

class PeopleEraseAlert : public PeopleView, public ::testing::WithParamInterface<EraseAlertCase>
{};

// The screen's own alert, answered as a user would: Return leaves it open and the index whole, and
// so does closing it; only its destructive button erases.
TEST_P(PeopleEraseAlert, OnlyTheEraseButtonErases)
{
    const EraseAlertCase& c = GetParam();
    f.setPhotos({f.colouredPhoto("a.png", Qt::red)});
    show();
    analyse();
    ASSERT_EQ(f.features->faces().samples.size(), 1u);
    bool openAfterReturn = false;
    QTimer::singleShot(0, screen.get(), [&] {
        QWidget* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (alert = QApplication::activeModalWidget()) != nullptr; }));
        switch (c.answer) {
        case AlertAnswer::returnKey: {
            // Where the user's key goes: the focused button, which passes Return on to the alert.
            QWidget* focused = alert->focusWidget();
            QTest::keyClick(focused ? focused : alert, Qt::Key_Return);
            openAfterReturn = alert->isVisible();
            if (openAfterReturn) {
                QTest::keyClick(alert, Qt::Key_Escape);
            }
            break;
        }
        case AlertAnswer::windowClose:
            alert->close();
            break;
        case AlertAnswer::eraseButton:
            for (QAbstractButton* button : alert->findChildren<QAbstractButton*>()) {
                if (button->text() == QStringLiteral("Borrar índice")) {
                    button->click();
                }
            }
            break;
        }
    });
    screen->requestErase();
    EXPECT_FALSE(screen->model().erasing());
    EXPECT_EQ(f.features->faces().samples.empty(), c.erased);
    if (c.answer == AlertAnswer::returnKey) {
        EXPECT_TRUE(openAfterReturn) << "Return answered the alert";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PeopleEraseAlert,
                         ::testing::Values(EraseAlertCase{"returnKey", AlertAnswer::returnKey, false},
                                           EraseAlertCase{"windowClose", AlertAnswer::windowClose, false},
                                           EraseAlertCase{"eraseButton", AlertAnswer::eraseButton, true}),
                         [](const ::testing::TestParamInfo<EraseAlertCase>& tested) {
                             return std::string(tested.param.name);
                         });

TEST(FacePortraitView, ShowsTheCropOrThePlaceholder)
{
    test::TempDir dir;
    test::writeColouredPhoto(dir / "a.jpg", Qt::red, 60, 80);
    FacePortrait portrait(dir / "falta.jpg");
    portrait.resize(120, 165);
    EXPECT_FALSE(portrait.hasImage());
    QImage drawn = portrait.grab().toImage();
    EXPECT_NE(drawn.pixelColor(60, 20), QColor(Qt::red));
    portrait.setFile(dir / "a.jpg");
    ASSERT_TRUE(portrait.hasImage());
    drawn = portrait.grab().toImage();
    // Filled: the crop covers the frame, corners aside.
    EXPECT_EQ(drawn.pixelColor(60, 20), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(60, 160), QColor(Qt::red));
}

} // namespace
} // namespace ulv::faces
