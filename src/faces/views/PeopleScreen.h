#pragma once

// The screen of "Personas": the people the local face analysis found, as a grid of cards with their
// first face, name and counts; the analysis of a chosen scope with its progress and stop button; the
// names the photos already carry, each a search; and, for a chosen card, the person's page with the
// name field, "Confirmar nombre y grupo", "Unir con…" and the grid of the person's faces, each with
// "Abrir foto" and "No es esta persona". The menu beside the analysis erases the face index after a
// confirmation.
//
// Main thread.

#include "faces/PeopleModel.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace ulv::design {
class SectionedGrid;
class UlvaraButton;
class UlvaraLabel;
class UlvaraProgressBar;
} // namespace ulv::design

namespace ulv::screens {
class ScreenRegistry;
}

namespace ulv::faces {

class PersonCards;
class FaceTiles;

class PeopleScreen : public QWidget
{
    Q_OBJECT

public:
    // Asked before the index is erased; true erases. The default asks with an alert.
    using EraseConfirmation = std::function<bool(QWidget* parent)>;

    PeopleScreen(PhotoStore& store, FeatureLibrary& features, std::shared_ptr<FaceEngine> engine,
                 QWidget* parent = nullptr);
    ~PeopleScreen() override;

    PeopleModel& model() { return *m_model; }
    void setEraseConfirmation(EraseConfirmation confirmation) { m_confirmErase = std::move(confirmation); }
    // The menu entry "Borrar índice facial…".
    void requestErase();

private:
    void refresh();
    void reloadPeople();
    void rebuildKnownNames();
    QWidget* makeHeader();
    QWidget* makeOverviewFooter();
    QWidget* makeDetail();
    // The face of the person's card, small, or the placeholder.
    QIcon mergeChoiceIcon(const PeopleModel::MergeChoice& choice);

    std::unique_ptr<PeopleModel> m_model;
    std::unique_ptr<PersonCards> m_cards;
    std::unique_ptr<FaceTiles> m_tiles;
    EraseConfirmation m_confirmErase;
    QStackedWidget* m_main = nullptr;
    design::SectionedGrid* m_peopleGrid = nullptr;
    design::SectionedGrid* m_faceGrid = nullptr;
    QWidget* m_running = nullptr;
    QWidget* m_idle = nullptr;
    design::UlvaraProgressBar* m_progress = nullptr;
    design::UlvaraLabel* m_progressText = nullptr;
    QComboBox* m_scope = nullptr;
    design::UlvaraButton* m_analyse = nullptr;
    QToolButton* m_menu = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_known = nullptr;
    std::vector<std::string> m_knownNames;
    QLineEdit* m_nameField = nullptr;
    design::UlvaraButton* m_confirm = nullptr;
    design::UlvaraButton* m_merge = nullptr;
    design::UlvaraLabel* m_message = nullptr;
    std::optional<Uuid> m_shown;
};

// Puts the People screen into the registry, with the program's face networks from its resources.
void registerFacesScreens(screens::ScreenRegistry& screens);

} // namespace ulv::faces
