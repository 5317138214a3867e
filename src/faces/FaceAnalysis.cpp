#include "faces/FaceAnalysis.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "faces/FaceGrouping.h"
#include "faces/FaceNames.h"
#include "faces/Logging.h"
#include "media/JpegCodec.h"
#include "platform/AtomicFile.h"
#include "platform/JobSteps.h"
#include "platform/Json.h"
#include "platform/ReadFile.h"
#include "store/CountedNoun.h"
#include "store/ErrorText.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ulv::faces {

namespace {

// The engine is serial: one photo at a time, on a thread of its own.
QThreadPool& enginePool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

std::filesystem::path cropFolder(const std::filesystem::path& directory)
{
    return directory / "Faces";
}

std::string fileName(const PhotoAsset& asset)
{
    return std::filesystem::path(asset.relativePath).filename().string();
}

// The share of their union two boxes have in common.
double overlap(const ImageRegion& a, const ImageRegion& b)
{
    const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const double common = width * height;
    return common / (a.width * a.height + b.width * b.height - common);
}

// What a file of the crop folder is: the crop of a sample ("<sample id>.jpg"), what is left of one
// that was being written (".<sample id>.jpg.tmp-…", platform/AtomicFile.h), or something else.
struct CropFile
{
    std::optional<Uuid> sample; // of a crop
    bool unfinished = false;
};

CropFile cropFile(std::string_view name)
{
    constexpr std::string_view kExtension = ".jpg";
    constexpr std::string_view kUnfinished = ".jpg.tmp-";
    constexpr std::size_t kIdLength = 36;
    const auto sampleNamed = [](std::string_view id) -> std::optional<Uuid> {
        const std::optional<Uuid> sample = Uuid::fromString(id);
        return sample && sample->toString() == id ? sample : std::nullopt;
    };
    if (name.size() == kIdLength + kExtension.size() && name.ends_with(kExtension)) {
        return {sampleNamed(name.substr(0, kIdLength)), false};
    }
    if (name.starts_with('.') && name.size() > 1 + kIdLength + kUnfinished.size() &&
        name.substr(1 + kIdLength, kUnfinished.size()) == kUnfinished) {
        return {std::nullopt, sampleNamed(name.substr(1, kIdLength)).has_value()};
    }
    return {};
}

// Whether the feature library's face index is the one on disk: nothing blocks its file and no
// change of it waits to be written.
bool indexSaved(const FeatureLibrary& features)
{
    return !features.blocked() && !features.dirty().contains(FeatureLibrary::kFacesFile);
}

} // namespace

void removeUnnamedCrops(const std::filesystem::path& directory, const FaceLibrary& faces)
{
    std::unordered_set<Uuid> named;
    named.reserve(faces.samples.size());
    for (const FaceSample& sample : faces.samples) {
        named.insert(sample.id);
    }
    const std::filesystem::path backup = directory / (std::string(FeatureLibrary::kFacesFile) + ".backup");
    std::error_code statusError;
    if (std::filesystem::symlink_status(backup, statusError).type() !=
        std::filesystem::file_type::not_found) {
        try {
            const std::string text = readDataFile(backup, kCatalogSizedFileLimit);
            for (const FaceSample& sample : decodeFaceLibrary(json::Document::parse(text).root()).samples) {
                named.insert(sample.id);
            }
        } catch (const std::exception& failure) {
            qCWarning(facesLog) << "face crops kept, the index backup unreadable:" << backup.c_str()
                                << failure.what();
            return;
        }
    }
    const std::filesystem::path folder = cropFolder(directory);
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const CropFile file = cropFile(entries->path().filename().native());
        std::error_code typeError;
        if ((file.unfinished || (file.sample && !named.contains(*file.sample))) &&
            entries->symlink_status(typeError).type() == std::filesystem::file_type::regular) {
            std::error_code removeError;
            std::filesystem::remove(entries->path(), removeError);
            if (removeError) {
                qCWarning(facesLog) << "face crop not removed:" << entries->path().c_str()
                                    << removeError.message().c_str();
            }
        }
    }
    if (error && error != std::errc::no_such_file_or_directory) {
        qCWarning(facesLog) << "face crops not listed:" << folder.c_str() << error.message().c_str();
    }
}

std::vector<AnalysisItem> analysisItems(const PhotoStore& store, AnalysisScope scope)
{
    std::vector<AnalysisItem> items;
    const auto& period = store.timelinePeriod();
    if (scope == AnalysisScope::period && !period) {
        return items;
    }
    for (const PhotoAsset& asset : store.catalog().assets) {
        if (asset.personal.hidden || asset.kind == "video" || asset.state != AssetState::available) {
            continue;
        }
        if (scope == AnalysisScope::period) {
            const auto date = asset.original.captureText
                                  ? PhotoDateCache::shared().parseCaptureDate(*asset.original.captureText)
                                  : std::nullopt;
            if (!date || *date < period->start || !(*date < period->end)) {
                continue;
            }
        } else if (scope == AnalysisScope::selection && !store.selected().contains(asset.id)) {
            continue;
        }
        if (auto file = store.fileURL(asset)) {
            items.push_back({asset, std::move(*file)});
        }
    }
    return items;
}

void replacePhotoFaces(FaceLibrary& faces, const Uuid& assetID, std::vector<FaceSample> found)
{
    std::vector<FaceSample> earlier;
    std::erase_if(faces.samples, [&](FaceSample& sample) {
        if (sample.assetID != assetID) {
            return false;
        }
        earlier.push_back(std::move(sample));
        return true;
    });
    // Each new face takes over at most one earlier face and each earlier face goes to at most one new
    // face: of the pairs a step allows, the strongest first, so that the detector's order of two
    // alike faces never decides which of them is whose.
    std::vector<const FaceSample*> carried(found.size(), nullptr);
    std::vector<bool> decided(found.size(), false); // carried over, or left to grouping
    std::vector<bool> taken(earlier.size(), false);
    const auto pairStrongestFirst = [&](const auto& strength, const auto& take) {
        struct Pair
        {
            std::size_t found;
            std::size_t earlier;
            double strength;
        };
        std::vector<Pair> pairs;
        for (std::size_t i = 0; i < found.size(); ++i) {
            for (std::size_t j = 0; j < earlier.size(); ++j) {
                if (!decided[i] && !taken[j]) {
                    if (const std::optional<double> s = strength(found[i], earlier[j])) {
                        pairs.push_back({i, j, *s});
                    }
                }
            }
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.strength > b.strength; });
        for (const Pair& pair : pairs) {
            if (!decided[pair.found] && !taken[pair.earlier]) {
                decided[pair.found] = true;
                taken[pair.earlier] = true;
                take(pair.found, earlier[pair.earlier]);
            }
        }
    };
    const auto carryOver = [&](std::size_t i, const FaceSample& from) { carried[i] = &from; };
    // The same face in its place: described alike and the box hardly moved.
    const auto similarInPlace = [](const FaceSample& sample,
                                   const FaceSample& before) -> std::optional<double> {
        if (sample.descriptionVersion != before.descriptionVersion) {
            return std::nullopt;
        }
        const float similarity = cosineSimilarity(sample.embedding, before.embedding);
        const double moved = std::abs(before.box.x - sample.box.x) + std::abs(before.box.y - sample.box.y);
        return similarity >= kCarryOverSimilarity && moved < kCarryOverDistance
                   ? std::optional<double>(similarity)
                   : std::nullopt;
    };
    pairStrongestFirst(similarInPlace, carryOver);
    // A face described another way: its description says nothing of the new one's, so the box decides.
    pairStrongestFirst(
        [](const FaceSample& sample, const FaceSample& before) -> std::optional<double> {
            if (sample.descriptionVersion == before.descriptionVersion) {
                return std::nullopt;
            }
            const double common = overlap(sample.box, before.box);
            return common >= kSameBoxOverlap ? std::optional<double>(common) : std::nullopt;
        },
        carryOver);
    // What the user said of a face stays with it when its photo changes and the face moves (the
    // file turned or cut by another program): found again as the same face, once the faces found in
    // their place are taken, it keeps the person a face the user confirmed, named or took out of
    // another with "No es esta persona" belonged to, and its confirmation. A moved face whose most
    // alike earlier face the user said nothing of is grouped anew, as it would be without the rule.
    std::unordered_set<Uuid> toldOf;
    for (const FacePerson& person : faces.people) {
        if (!person.name.empty() || !person.apartFrom.empty()) {
            toldOf.insert(person.id);
        }
    }
    pairStrongestFirst(
        [](const FaceSample& sample, const FaceSample& before) -> std::optional<double> {
            if (sample.descriptionVersion != before.descriptionVersion) {
                return std::nullopt;
            }
            const float similarity = cosineSimilarity(sample.embedding, before.embedding);
            return similarity >= kCarryOverSimilarity ? std::optional<double>(similarity) : std::nullopt;
        },
        [&](std::size_t i, const FaceSample& before) {
            if (before.confirmed || toldOf.contains(before.groupID)) {
                carried[i] = &before;
            }
        });
    // The faces carried over first: the person of each is then known to hold a face of this photo
    // before the others are grouped, so none of them joins it (two faces of one photo are two people).
    std::vector<FaceSample> toGroup;
    for (std::size_t i = 0; i < found.size(); ++i) {
        FaceSample& sample = found[i];
        if (carried[i]) {
            sample.groupID = carried[i]->groupID;
            sample.confirmed = carried[i]->confirmed;
            faces.samples.push_back(std::move(sample));
        } else {
            toGroup.push_back(std::move(sample));
        }
    }
    for (FaceSample& sample : toGroup) {
        assignSample(faces, std::move(sample));
    }
}

std::string analysisSummary(const FaceLibrary& faces, int failed)
{
    return countedNoun(faces.people.size(), "grupo", "grupos") + " · " +
           countedNoun(faces.samples.size(), "rostro", "rostros") + " · " +
           countedNoun(failed, "foto", "fotos") + " sin análisis. Revisa los nombres antes de confirmarlos.";
}

std::string unanalysedAfterStop(int left)
{
    if (left <= 0) {
        return {};
    }
    return left == 1
               ? " Queda 1 foto sin analizar: «Analizar fotos» la retoma."
               : " Quedan " + std::to_string(left) + " fotos sin analizar: «Analizar fotos» las retoma.";
}

std::string photoFailure(const PhotoAsset& asset, const std::string& description)
{
    return "No se pudo analizar «" + fileName(asset) + "»: " + description;
}

FaceAnalysis* FaceAnalysis::start(PhotoStore& store, FeatureLibrary& features,
                                  std::shared_ptr<FaceEngine> engine, AnalysisScope scope,
                                  std::optional<std::string>& message)
{
    if (store.processingImages()) {
        return nullptr;
    }
    std::vector<AnalysisItem> items = analysisItems(store, scope);
    if (items.empty()) {
        message = kNothingInScope;
        return nullptr;
    }
    auto* run = new FaceAnalysis(store, features, std::move(engine), std::move(items));
    message.reset();
    run->begin();
    return run;
}

FaceAnalysis::FaceAnalysis(PhotoStore& store, FeatureLibrary& features, std::shared_ptr<FaceEngine> engine,
                           std::vector<AnalysisItem> items)
    : QObject(&store), m_store(store), m_features(features), m_engine(std::move(engine)),
      m_items(std::move(items)), m_directory(features.directory()), m_working(features.faces())
{
    for (const FaceSample& sample : m_working.samples) {
        if (sample.descriptionVersion != kDescriptionVersion) {
            m_describedOtherwise.insert(sample.assetID);
        }
    }
    // Their people then hold faces described the new way before the other photos are grouped:
    // a new face can only join a person through faces described as it is.
    std::stable_partition(m_items.begin(), m_items.end(), [&](const AnalysisItem& item) {
        return m_describedOtherwise.contains(item.asset.id);
    });
    // The run belongs to the store; should the feature library go first, the run goes with it
    // rather than write into it later.
    connect(&features, &QObject::destroyed, this, [this] {
        m_token.cancel();
        m_work.waitForFinished();
        m_store.setProcessingImages(false);
        m_store.setImageTask(std::nullopt);
        delete this;
    });
}

FaceAnalysis::~FaceAnalysis()
{
    m_token.cancel();
    m_work.waitForFinished();
}

void FaceAnalysis::begin()
{
    m_store.setProcessingImages(true);
    m_store.setImageTaskTitle(kAnalysisTitle);
    m_store.setImageTask(m_token);
    // The first photo starts from the event loop, so the caller keeps the run before any signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            try {
                createDirectories(cropFolder(m_directory));
            } catch (const std::exception& failure) {
                end(describeError(failure), false);
                return;
            }
            // Crops an earlier run wrote or left and no saved face names: a run killed before it
            // stored its faces, or after storing them but before it removed the replaced ones.
            if (indexSaved(m_features)) {
                removeUnnamedCrops(m_directory, m_working);
            }
            next();
        },
        Qt::QueuedConnection);
}

FaceAnalysis::PhotoResult FaceAnalysis::analyse(FaceEngine& engine, const AnalysisItem& item,
                                                const std::string& revision,
                                                const std::filesystem::path& crops,
                                                const CancellationToken& token)
{
    PhotoResult result;
    try {
        std::vector<DetectedFace> faces = engine.detectFaces(item.file, token);
        result.analysed = true;
        for (DetectedFace& face : faces) {
            FaceSample sample;
            sample.assetID = item.asset.id;
            sample.revision = revision;
            sample.box = face.box;
            sample.embedding = std::move(face.embedding);
            sample.descriptionVersion = kDescriptionVersion;
            result.samples.push_back(sample);
            const std::optional<std::string> jpeg = encodeJpeg(face.image, 95);
            if (!jpeg) {
                throw CatalogError(CatalogError::Case::format);
            }
            writeFileAtomically(crops / (sample.id.toString() + ".jpg"), *jpeg);
        }
    } catch (const CancelledError&) {
        result.cancelled = true;
    } catch (...) {
        result.failure = std::current_exception();
    }
    return result;
}

void FaceAnalysis::next()
{
    if (m_token.isCancelled() || m_features.directory() != m_directory) {
        end(kAnalysisStopped, true);
        return;
    }
    if (m_next == m_items.size()) {
        removeEmptyPeople(m_working);
        end(analysisSummary(m_working, static_cast<int>(m_failedNames.size())), true);
        return;
    }
    const AnalysisItem& item = m_items[m_next];
    const std::string revision = revisionText(item.asset);
    const auto recorded = m_working.revisions.find(item.asset.id.toString());
    if (recorded != m_working.revisions.end() && recorded->second == revision &&
        !m_describedOtherwise.contains(item.asset.id)) {
        ++m_next;
        ++m_processed;
        emit progressed(m_processed, total());
        QMetaObject::invokeMethod(this, &FaceAnalysis::next, Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QFutureWatcher<PhotoResult>(this);
    connect(watcher, &QFutureWatcher<PhotoResult>::finished, this, [this, watcher] {
        watcher->deleteLater();
        takeResult(m_work.result());
    });
    m_work = QtConcurrent::run(&enginePool(), &FaceAnalysis::analyse, std::ref(*m_engine), item, revision,
                               cropFolder(m_directory), m_token);
    watcher->setFuture(m_work);
}

void FaceAnalysis::takeResult(const PhotoResult& result)
{
    if (result.cancelled) {
        end(kAnalysisStopped, true);
        return;
    }
    const AnalysisItem& item = m_items[m_next];
    if (result.analysed) {
        replacePhotoFaces(m_working, item.asset.id, result.samples);
    }
    if (result.failure) {
        std::string description;
        try {
            std::rethrow_exception(result.failure);
        } catch (const std::exception& failure) {
            description = describeError(failure);
        }
        qCDebug(facesLog) << "photo not analysed:" << item.file.c_str() << description.c_str();
        if (m_failedNames.empty()) {
            m_firstFailure = description;
        }
        m_failedNames.push_back(std::filesystem::path(item.asset.relativePath).filename().string());
        emit photoFailed(QString::fromStdString(photoFailure(item.asset, description)));
    } else {
        m_working.revisions[item.asset.id.toString()] = revisionText(item.asset);
    }
    ++m_next;
    ++m_processed;
    emit progressed(m_processed, total());
    next();
}

void FaceAnalysis::end(const std::string& message, bool store)
{
    std::string text = message;
    if (store && m_features.directory() == m_directory) {
        removeEmptyPeople(m_working);
        // The index is saved with what the run finished; a stop from here on is too late to matter.
        tellJobStep(JobStep::output);
        m_features.setFaces(std::move(m_working));
        applyFaceNames(m_features, m_store);
        // The crops of the faces this run replaced go once the index that no longer names them is
        // on disk, with the crops of the faces the backup it replaced named (and those an earlier
        // run left); should the write fail, the earlier index stays on disk and keeps its crops.
        if (indexSaved(m_features)) {
            removeUnnamedCrops(m_directory, m_features.faces());
        }
        if (!m_failedNames.empty() && message != kAnalysisStopped) {
            // Each name once: photos of one name in several folders would read as a repetition.
            std::vector<std::string> names;
            for (const std::string& name : m_failedNames) {
                if (std::find(names.begin(), names.end(), name) == names.end()) {
                    names.push_back(name);
                }
            }
            text += "\nSin análisis: ";
            for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
                text += (i > 0 ? ", «" : "«") + names[i] + "»";
            }
            if (names.size() > 3) {
                text += " y " + std::to_string(names.size() - 3) + " más";
            }
            text += ". " + m_firstFailure;
        }
        if (message == kAnalysisStopped) {
            text += unanalysedAfterStop(total() - m_processed + static_cast<int>(m_failedNames.size()));
        }
    }
    m_store.setProcessingImages(false);
    m_store.setImageTask(std::nullopt);
    emit finished(QString::fromStdString(text));
    deleteLater();
}

} // namespace ulv::faces

#include "moc_FaceAnalysis.cpp"
