#pragma once

// The People screen without widgets: its state (the shown person, the analysis scope and progress,
// the message line, the name field, the erase confirmation), what it derives from the face index
// and the catalog (people in screen order with their counts, the names the photos already carry,
// the titles of the merge menu and of the face tiles), when each control is enabled, and every
// operation of the screen and of a person's page. Each change of the index follows one road: copy
// the feature library's index, change the copy, assign it back, write the names into the catalog
// (which saves faces.json). Merging and splitting have no text of their own and leave the message
// line as it was.
//
// Corrections and the erase are refused while any image job holds the store's slot: an analysis
// replaces the index with its own working copy when it ends, which would undo them.
//
// Main thread.

#include "faces/FaceAnalysis.h"
#include "store/FeatureRecords.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ulv {
class FeatureLibrary;
class PhotoStore;
} // namespace ulv

namespace ulv::faces {

inline constexpr const char* kNameApplied = "Nombre aplicado a las fotografías confirmadas";
inline constexpr const char* kIndexErased = "Índice facial borrado";
inline constexpr const char* kCropsLeft = "El índice se vació, pero falta retirar algún recorte local: ";
inline constexpr const char* kEraseNotSaved =
    "No se borró ningún recorte: el índice facial vacío no se pudo guardar. Se conservan los archivos.";
inline constexpr const char* kIndexUnreadable =
    "No se analiza: los archivos de esta biblioteca no se pueden guardar. ";
inline constexpr const char* kUnnamedCard = "Asignar nombre";
inline constexpr const char* kPhotoUnavailable = "Fotografía no disponible";

// One person as the screen shows it.
struct PersonEntry
{
    const FacePerson* person = nullptr;
    std::vector<const FaceSample*> samples; // in the order of the index
    int photos = 0;                         // distinct photos among the samples
    int unconfirmed = 0;
};

class PeopleModel : public QObject
{
    Q_OBJECT

public:
    PeopleModel(PhotoStore& store, FeatureLibrary& features, std::shared_ptr<FaceEngine> engine,
                QObject* parent = nullptr);
    ~PeopleModel() override;

    PhotoStore& store() const { return m_store; }
    FeatureLibrary& features() const { return m_features; }

    // ---- State --------------------------------------------------------------------------------
    const std::optional<Uuid>& selectedPerson() const { return m_selectedPerson; }
    AnalysisScope scope() const { return m_scope; }
    void setScope(AnalysisScope scope);
    bool running() const { return m_running; }
    int processed() const { return m_processed; }
    int total() const { return m_total; }
    const std::optional<std::string>& message() const { return m_message; }
    const std::string& name() const { return m_name; }
    void setName(std::string name);
    bool erasing() const { return m_erasing; }
    void setErasing(bool erasing);

    // ---- Derived ------------------------------------------------------------------------------
    // Named people first, then by more faces, else in the order of the index.
    const std::vector<PersonEntry>& sortedPeople() const { return m_people; }
    // The entry of the shown person, while it exists.
    const PersonEntry* shownPerson() const;
    // Every distinct name of the catalog's photos, by code point.
    std::vector<std::string> knownNames() const;
    static std::string cardTitle(const FacePerson& person);
    // "<P> fotos · <R> por revisar" ("1 foto" for one).
    static std::string cardCaption(const PersonEntry& entry);
    // The other people for "Unir con…", in screen order: unnamed people share one title, so each
    // comes with its card's face.
    struct MergeChoice
    {
        Uuid person;
        std::string title;
        std::optional<Uuid> face; // the sample whose crop the person's card shows
    };
    std::vector<MergeChoice> mergeChoices() const;
    // The name of the sample's photo, or "Fotografía no disponible".
    std::string sampleTitle(const FaceSample& sample) const;
    std::filesystem::path cropFile(const Uuid& sampleID) const;

    // ---- Enabled ------------------------------------------------------------------------------
    bool canAnalyse() const;
    bool menuEnabled() const;
    bool correctionsLocked() const;
    bool canConfirmName() const;
    bool canMerge() const;

    // ---- Operations ---------------------------------------------------------------------------
    void startFaceAnalysis();
    void stopAnalysis();
    void selectPerson(const Uuid& personID);
    void closePerson();
    void searchName(const std::string& name);
    void confirmPersonName();
    void mergePerson(const Uuid& target);
    void rejectFaceSample(const Uuid& sampleID);
    void openSamplePhoto(const Uuid& sampleID);
    void eraseFaceIndex();

signals:
    // Anything the screen shows changed.
    void changed();
    // The people or their faces changed (the grids reload).
    void peopleChanged();

private:
    void rebuildPeople();
    void resetForLibrary();
    void commit(FaceLibrary faces);
    void finishFaceAnalysis(const QString& message);

    PhotoStore& m_store;
    FeatureLibrary& m_features;
    std::shared_ptr<FaceEngine> m_engine;
    std::vector<PersonEntry> m_people;
    std::optional<Uuid> m_selectedPerson;
    AnalysisScope m_scope = AnalysisScope::library;
    bool m_running = false;
    int m_processed = 0;
    int m_total = 0;
    std::optional<std::string> m_message;
    std::string m_name;
    bool m_erasing = false;
    QPointer<FaceAnalysis> m_worker;
};

} // namespace ulv::faces
