#pragma once

// One analysis of the photos of a scope, in the store's image-job slot. Photos go one at a time to
// the face engine on a thread of its own; the results come back to the main thread, which keeps a
// working copy of the face index: each analysed photo's faces are replaced (a face found again in
// the same place with a similar description keeps its person and confirmation, and one the user
// said something of keeps them wherever it now lies; replacePhotoFaces), new faces are grouped, and one crop
// per face is written to "Faces/<sample id>.jpg" in the feature folder. The copy replaces the feature
// library's index only at the end or at a stop, followed by the names in the catalog; once that index is
// written, the crops no face of it or of its backup names are removed (those of the faces the backup's index
// replaced). A run starts by removing them too, should the last run have been killed. Photos whose revision
// text did not change since their last complete analysis are skipped; photos that fail are counted, named,
// and tried again by the next run.
//
// While the run holds the slot, the People screen refuses corrections, so nothing made meanwhile
// is overwritten by the working copy.
//
// Main thread.

#include "catalog/CatalogRecords.h"
#include "faces/FaceEngine.h"
#include "platform/Cancellation.h"
#include "store/FeatureRecords.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ulv {
class FeatureLibrary;
class PhotoStore;
} // namespace ulv

namespace ulv::faces {

inline constexpr float kCarryOverSimilarity = 0.8f;
inline constexpr double kCarryOverDistance = 0.12;
// An earlier face described another way (FaceSample::descriptionVersion) is the same face when the
// boxes overlap by at least this share of their union, as the detector takes two boxes for one face.
inline constexpr double kSameBoxOverlap = 0.5;
inline constexpr const char* kAnalysisTitle = "Agrupando rostros · análisis local";
inline constexpr const char* kNothingInScope = "No hay fotografías en el alcance elegido.";
inline constexpr const char* kAnalysisStopped = "Análisis detenido. Se conservan los resultados completados.";

// The scopes of the People screen's picker.
enum class AnalysisScope
{
    library = 0,   // "Biblioteca"
    period = 1,    // "Periodo": the timeline's period
    selection = 2, // "Seleccionadas"
};

struct AnalysisItem
{
    PhotoAsset asset;
    std::filesystem::path file;
};

// The catalog photos of the scope that can be analysed: not hidden, not videos, available, with a
// file inside the library; in catalog order.
std::vector<AnalysisItem> analysisItems(const PhotoStore& store, AnalysisScope scope);

// Replaces the photo's faces in `faces` by `found` (new samples of that photo, in the detector's
// order). Each new face takes over the person and confirmation of at most one earlier face of the
// photo, and each earlier face goes to at most one new face, the most alike pairs first, in steps:
// the same face in the same place (kCarryOverSimilarity, kCarryOverDistance); a face described
// another way in the same box (kSameBoxOverlap); a face the user said something of (confirmed, of a
// person named or made by "No es esta persona", `FacePerson::apartFrom`) wherever the photo now
// shows it, at kCarryOverSimilarity, a cut face (FaceSample::cut) never so; and such a face where it
// now lies as the faces found again show the photo moved (another program cut it), described at
// least at kJoinThreshold like before unless one of the two is cut. The others are grouped anew,
// after the faces carried over are filed, and never into a person the user told apart from the
// person of an earlier face of the photo not carried over: the user's word about a face stays with
// its photo when another program turned or cut it.
void replacePhotoFaces(FaceLibrary& faces, const Uuid& assetID, std::vector<FaceSample> found);

// Removes from the crop folder of the feature folder `directory` every crop that no face of `faces`
// (the index on disk) names, nor a face of that index's backup ("faces.json.backup", the index its
// last save replaced), and what is left of any crop that was being written (".<sample id>.jpg.tmp-…");
// no crop is being written meanwhile. So the backup stays an index whose faces all have their crops.
// A backup that cannot be read removes nothing: which crops it names is unknown. Other files stay; a
// crop that cannot be removed stays and is logged.
void removeUnnamedCrops(const std::filesystem::path& directory, const FaceLibrary& faces);

// "N grupos · M rostros · F fotos sin análisis. Revisa los nombres antes de confirmarlos."
std::string analysisSummary(const FaceLibrary& faces, int failed);

// What a stopped run says after its stop message: how many photos of its scope it left without an
// analysis (not reached, or failed); a new run takes them up, skipping what was done. Empty for none.
std::string unanalysedAfterStop(int left);

// "No se pudo analizar «name»: description".
std::string photoFailure(const PhotoAsset& asset, const std::string& description);

class FaceAnalysis : public QObject
{
    Q_OBJECT

public:
    // Starts a run of the scope unless the image-job slot is busy (nullptr, `message` untouched) or
    // the scope holds no photo (nullptr, `message` says so). The run is a child of the store: it
    // goes on when the screen that started it goes, and deletes itself when it ends.
    static FaceAnalysis* start(PhotoStore& store, FeatureLibrary& features,
                               std::shared_ptr<FaceEngine> engine, AnalysisScope scope,
                               std::optional<std::string>& message);

    // Cancels the work and waits for the photo in hand.
    ~FaceAnalysis() override;

    // Asks the run to stop; it stores what it completed and ends with kAnalysisStopped.
    void stop() { m_token.cancel(); }

    int processed() const { return m_processed; }
    int total() const { return static_cast<int>(m_items.size()); }
    const CancellationToken& token() const { return m_token; }

signals:
    void progressed(int processed, int total);
    // A photo could not be analysed (its message).
    void photoFailed(const QString& message);
    // The run ended: the summary, the stop message or the error that kept it from starting.
    void finished(const QString& message);

private:
    struct PhotoResult
    {
        bool analysed = false;           // the engine read the photo; `samples` replace its faces
        std::vector<FaceSample> samples; // with a crop written, but the last one when `failure`
        std::exception_ptr failure;
        bool cancelled = false;
    };

    FaceAnalysis(PhotoStore& store, FeatureLibrary& features, std::shared_ptr<FaceEngine> engine,
                 std::vector<AnalysisItem> items);
    void begin();
    void next();
    void takeResult(const PhotoResult& result);
    // Stores the working copy (unless another library became active) and ends with `message`.
    void end(const std::string& message, bool store);
    static PhotoResult analyse(FaceEngine& engine, const AnalysisItem& item, const std::string& revision,
                               const std::filesystem::path& crops, const CancellationToken& token);

    PhotoStore& m_store;
    FeatureLibrary& m_features;
    std::shared_ptr<FaceEngine> m_engine;
    std::vector<AnalysisItem> m_items;
    std::filesystem::path m_directory;
    FaceLibrary m_working;
    // Photos with a face described another way than kDescriptionVersion: analysed whatever their
    // revision says.
    std::unordered_set<Uuid> m_describedOtherwise;
    CancellationToken m_token;
    std::size_t m_next = 0;
    int m_processed = 0;
    std::vector<std::string> m_failedNames;
    std::string m_firstFailure;
    QFuture<PhotoResult> m_work;
};

} // namespace ulv::faces
