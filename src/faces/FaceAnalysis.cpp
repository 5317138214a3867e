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

// How a photo's faces moved when another program cut it: each axis scaled and shifted, in unit
// coordinates.
struct PhotoChange
{
    double scaleX = 1;
    double shiftX = 0;
    double scaleY = 1;
    double shiftY = 0;

    // Where a box of the photo before lies now, clipped to the photo.
    ImageRegion moved(const ImageRegion& box) const
    {
        const double left = std::clamp(box.x * scaleX + shiftX, 0.0, 1.0);
        const double right = std::clamp((box.x + box.width) * scaleX + shiftX, 0.0, 1.0);
        const double bottom = std::clamp(box.y * scaleY + shiftY, 0.0, 1.0);
        const double top = std::clamp((box.y + box.height) * scaleY + shiftY, 0.0, 1.0);
        return ImageRegion{box.id, left, bottom, right - left, top - bottom};
    }
};

// The change that moved the faces found again (earlier box, new box), each axis's scale the mean of
// the faces' sizes now over before and its shift the mean that then puts their middles where they
// are; nothing without such a face, or for sizes that make no scale.
std::optional<PhotoChange> photoChange(const std::vector<std::pair<ImageRegion, ImageRegion>>& foundAgain)
{
    if (foundAgain.empty()) {
        return std::nullopt;
    }
    const auto axis = [&](auto start, auto size) -> std::optional<std::pair<double, double>> {
        double scale = 0;
        for (const auto& [before, now] : foundAgain) {
            scale += size(now) / size(before);
        }
        scale /= static_cast<double>(foundAgain.size());
        if (!std::isfinite(scale) || !(scale > 0)) {
            return std::nullopt;
        }
        double shift = 0;
        for (const auto& [before, now] : foundAgain) {
            shift += start(now) + size(now) / 2 - scale * (start(before) + size(before) / 2);
        }
        return std::pair{scale, shift / static_cast<double>(foundAgain.size())};
    };
    const auto x =
        axis([](const ImageRegion& r) { return r.x; }, [](const ImageRegion& r) { return r.width; });
    const auto y =
        axis([](const ImageRegion& r) { return r.y; }, [](const ImageRegion& r) { return r.height; });
    if (!x || !y) {
        return std::nullopt;
    }
    return PhotoChange{x->first, x->second, y->first, y->second};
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
    // Whole faces the descriptions show to be the same face: where they moved tells how the photo
    // changed.
    std::vector<std::pair<ImageRegion, ImageRegion>> foundAgain; // (earlier box, new box)
    const auto carryOver = [&](std::size_t i, const FaceSample& from) {
        carried[i] = &from;
        if (!from.cut && !found[i].cut && from.descriptionVersion == found[i].descriptionVersion) {
            foundAgain.emplace_back(from.box, found[i].box);
        }
    };
    const auto similarity = [](const FaceSample& sample, const FaceSample& before) -> std::optional<float> {
        if (sample.descriptionVersion != before.descriptionVersion) {
            return std::nullopt;
        }
        return cosineSimilarity(sample.embedding, before.embedding);
    };
    // The same face in its place: described alike and the box hardly moved.
    pairStrongestFirst(
        [&](const FaceSample& sample, const FaceSample& before) -> std::optional<double> {
            const std::optional<float> alike = similarity(sample, before);
            const double moved =
                std::abs(before.box.x - sample.box.x) + std::abs(before.box.y - sample.box.y);
            return alike && *alike >= kCarryOverSimilarity && moved < kCarryOverDistance ? alike
                                                                                         : std::nullopt;
        },
        carryOver);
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
    // A cut face's description cannot tell that it is the same face.
    std::unordered_set<Uuid> toldOf;
    for (const FacePerson& person : faces.people) {
        if (!person.name.empty() || !person.apartFrom.empty()) {
            toldOf.insert(person.id);
        }
    }
    const auto saidOf = [&](const FaceSample& face) {
        return face.confirmed || toldOf.contains(face.groupID);
    };
    pairStrongestFirst(
        [&](const FaceSample& sample, const FaceSample& before) -> std::optional<double> {
            const std::optional<float> alike = similarity(sample, before);
            return alike && *alike >= kCarryOverSimilarity && !sample.cut && !before.cut ? alike
                                                                                         : std::nullopt;
        },
        [&](std::size_t i, const FaceSample& before) {
            if (saidOf(before)) {
                carryOver(i, before);
            } else {
                foundAgain.emplace_back(before.box, found[i].box);
            }
        });
    // A face the user said something of, described too differently to be told by its description
    // (the photo cut through it, its forehead or chin gone): the new face where it now lies, as the
    // faces found again show the photo moved, takes it over; described at least as alike as a face
    // joining a person, unless one of the two is cut, whose place then decides alone. With no face
    // found again the photo is taken as unmoved, and a cut face is not taken over.
    const std::optional<PhotoChange> change = photoChange(foundAgain);
    pairStrongestFirst(
        [&](const FaceSample& sample, const FaceSample& before) -> std::optional<double> {
            if (!saidOf(before) || sample.descriptionVersion != before.descriptionVersion) {
                return std::nullopt;
            }
            const bool cut = sample.cut || before.cut;
            if (cut ? !change : *similarity(sample, before) < kJoinThreshold) {
                return std::nullopt;
            }
            const double common = overlap(sample.box, change ? change->moved(before.box) : before.box);
            return common >= kSameBoxOverlap ? std::optional<double>(common) : std::nullopt;
        },
        carryOver);
    // The user's "No es esta persona" stays with the photo: a face grouped anew may be the face the
    // user took out of a person (or the face of the person it was taken out of), so it does not
    // join the people the user told apart from those of the earlier faces not carried over.
    std::vector<Uuid> notThese;
    const auto keepFrom = [&](const Uuid& person) {
        if (std::find(notThese.begin(), notThese.end(), person) == notThese.end()) {
            notThese.push_back(person);
        }
    };
    std::unordered_set<Uuid> carriedFrom;
    for (const FaceSample* from : carried) {
        if (from) {
            carriedFrom.insert(from->id);
        }
    }
    for (const FaceSample& before : earlier) {
        if (carriedFrom.contains(before.id)) {
            continue;
        }
        for (const FacePerson& person : faces.people) {
            if (person.id == before.groupID) {
                std::for_each(person.apartFrom.begin(), person.apartFrom.end(), keepFrom);
            } else if (std::find(person.apartFrom.begin(), person.apartFrom.end(), before.groupID) !=
                       person.apartFrom.end()) {
                keepFrom(person.id);
            }
        }
    }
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
        assignSample(faces, std::move(sample), notThese);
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
            sample.cut = face.cut;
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
