/*
 * Holds the state and operations behind the People screen and turns the face index into a list of
 * people ready to show. The list points into the index owned by the feature library, so it is
 * rebuilt when that index reports a change, before the screen hears of it. A correction copies the
 * index, edits the copy and hands it to commit, which stores it and then updates the names in the
 * photos. Analysis runs in a separate worker object whose signals feed the progress and message
 * state here.
 */
#include "faces/PeopleModel.h"

#include "faces/FaceGrouping.h"
#include "faces/FaceNames.h"
#include "platform/IcuDates.h"
#include "store/CountedNoun.h"
#include "store/ErrorText.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <unordered_set>

namespace ulv::faces {

PeopleModel::PeopleModel(PhotoStore& store, FeatureLibrary& features, std::shared_ptr<FaceEngine> engine,
                         QObject* parent)
    : QObject(parent), m_store(store), m_features(features), m_engine(std::move(engine))
{
    rebuildPeople();
    // The entries hold pointers into the index, so they are rebuilt first: both signals make
    // listeners read the list at once.
    connect(&features, &FeatureLibrary::facesChanged, this, [this] {
        rebuildPeople();
        emit peopleChanged();
        emit changed();
    });
    connect(&features, &FeatureLibrary::directoryChanged, this, &PeopleModel::resetForLibrary);
    for (auto signal : {&PhotoStore::processingImagesChanged, &PhotoStore::organizingChanged}) {
        connect(&store, signal, this, &PeopleModel::changed);
    }
    // The tiles name the photos and the known names come from them.
    connect(&store, &PhotoStore::catalogChanged, this, [this] {
        emit peopleChanged();
        emit changed();
    });
}

PeopleModel::~PeopleModel()
{
    if (m_worker) {
        // The run outlives the screen; it only stops reporting here.
        disconnect(m_worker, nullptr, this, nullptr);
    }
}

// Joins samples to people through their group id. Samples of a group that is not in the people
// list are skipped, and distinct photos are counted with a set: three faces in two photos give
// three samples and photos = 2.
void PeopleModel::rebuildPeople()
{
    const FaceLibrary& faces = m_features.faces();
    std::unordered_map<Uuid, std::size_t> index;
    std::vector<PersonEntry> people;
    people.reserve(faces.people.size());
    for (const FacePerson& person : faces.people) {
        index.emplace(person.id, people.size());
        people.push_back({&person, {}, 0, 0});
    }
    std::vector<std::unordered_set<Uuid>> photos(people.size());
    for (const FaceSample& sample : faces.samples) {
        const auto found = index.find(sample.groupID);
        if (found == index.end()) {
            continue;
        }
        PersonEntry& entry = people[found->second];
        entry.samples.push_back(&sample);
        entry.unconfirmed += sample.confirmed ? 0 : 1;
        photos[found->second].insert(sample.assetID);
    }
    // The photo sets share their positions with the list only until it is sorted, so the counts
    // are copied over first.
    for (std::size_t i = 0; i < people.size(); ++i) {
        people[i].photos = static_cast<int>(photos[i].size());
    }
    // Named people go first, larger groups before smaller ones within each half. Named groups of 2
    // and 5 faces and an unnamed one of 40 come out as 5, 2, 40; equal sizes keep the index order
    // because the sort is stable.
    std::stable_sort(people.begin(), people.end(), [](const PersonEntry& a, const PersonEntry& b) {
        const bool namedA = !a.person->name.empty();
        const bool namedB = !b.person->name.empty();
        if (namedA != namedB) {
            return namedA;
        }
        return a.samples.size() > b.samples.size();
    });
    m_people = std::move(people);
}

void PeopleModel::setScope(AnalysisScope scope)
{
    m_scope = scope;
    emit changed();
}

void PeopleModel::setName(std::string name)
{
    m_name = std::move(name);
    emit changed();
}

void PeopleModel::setErasing(bool erasing)
{
    m_erasing = erasing;
    emit changed();
}

// Looks the selection up by id on each call, because the entries are replaced on every rebuild. A
// selected person who has left the index gives nullptr, which the screen shows as the overview.
const PersonEntry* PeopleModel::shownPerson() const
{
    if (!m_selectedPerson) {
        return nullptr;
    }
    const auto found = std::find_if(m_people.begin(), m_people.end(), [&](const PersonEntry& entry) {
        return entry.person->id == *m_selectedPerson;
    });
    return found == m_people.end() ? nullptr : &*found;
}

std::vector<std::string> PeopleModel::knownNames() const
{
    // UTF-8 byte order is code point order.
    std::set<std::string> names;
    for (const PhotoAsset& asset : m_store.catalog().assets) {
        names.insert(asset.personal.people.begin(), asset.personal.people.end());
    }
    return {names.begin(), names.end()};
}

std::string PeopleModel::cardTitle(const FacePerson& person)
{
    return person.name.empty() ? std::string(kUnnamedCard) : person.name;
}

std::string PeopleModel::cardCaption(const PersonEntry& entry)
{
    return countedNoun(entry.photos, "foto", "fotos") + " · " + std::to_string(entry.unconfirmed) +
           " por revisar";
}

// Leaves out the selected person, who can't be merged into themselves. Unnamed people show their
// face count, as in "Persona sin nombre (3)", and the face is the first sample, the same one the
// card uses.
std::vector<PeopleModel::MergeChoice> PeopleModel::mergeChoices() const
{
    std::vector<MergeChoice> choices;
    for (const PersonEntry& entry : m_people) {
        if (m_selectedPerson && entry.person->id == *m_selectedPerson) {
            continue;
        }
        choices.push_back({entry.person->id,
                           entry.person->name.empty()
                               ? "Persona sin nombre (" + std::to_string(entry.samples.size()) + ")"
                               : entry.person->name,
                           entry.samples.empty() ? std::nullopt : std::optional(entry.samples.front()->id)});
    }
    return choices;
}

std::string PeopleModel::sampleTitle(const FaceSample& sample) const
{
    for (const PhotoAsset& asset : m_store.catalog().assets) {
        if (asset.id == sample.assetID) {
            return asset.displayName();
        }
    }
    return kPhotoUnavailable;
}

std::filesystem::path PeopleModel::cropFile(const Uuid& sampleID) const
{
    return m_features.directory() / "Faces" / (sampleID.toString() + ".jpg");
}

// Without an engine, or while the store processes images or organizes, no analysis can start.
bool PeopleModel::canAnalyse() const
{
    return m_engine && !m_store.processingImages() && !m_store.organizing();
}

bool PeopleModel::menuEnabled() const
{
    return !m_store.processingImages();
}

bool PeopleModel::correctionsLocked() const
{
    return m_running || m_store.processingImages();
}

// A name of spaces alone counts as empty.
bool PeopleModel::canConfirmName() const
{
    return !trimWhitespace(m_name).empty() && !correctionsLocked();
}

bool PeopleModel::canMerge() const
{
    return m_people.size() >= 2 && !correctionsLocked();
}

void PeopleModel::startFaceAnalysis()
{
    if (!canAnalyse()) {
        return;
    }
    if (m_features.blocked()) {
        // Nothing found now could be stored: the index on disk is kept untouched until it is mended.
        m_message = kIndexUnreadable + m_features.storageError().value_or("");
        emit changed();
        return;
    }
    // The message is passed by reference so that the start can leave a text even when it returns
    // no run; in that case the progress state stays as it was.
    std::optional<std::string> message = m_message;
    FaceAnalysis* run = FaceAnalysis::start(m_store, m_features, m_engine, m_scope, message);
    m_message = message;
    if (run) {
        m_worker = run;
        m_running = true;
        m_processed = 0;
        m_total = run->total();
        connect(run, &FaceAnalysis::progressed, this, [this](int processed, int total) {
            m_processed = processed;
            m_total = total;
            emit changed();
        });
        connect(run, &FaceAnalysis::photoFailed, this, [this](const QString& text) {
            m_message = text.toStdString();
            emit changed();
        });
        connect(run, &FaceAnalysis::finished, this, &PeopleModel::finishFaceAnalysis);
    }
    emit changed();
}

void PeopleModel::finishFaceAnalysis(const QString& message)
{
    m_message = message.toStdString();
    m_running = false;
    m_worker = nullptr;
    emit changed();
}

// Only asks the run to stop. The state stays at running until its finished signal arrives.
void PeopleModel::stopAnalysis()
{
    if (m_worker) {
        m_worker->stop();
    }
}

// The selected id belongs to the library that was open before, so the selection is dropped along
// with the run.
void PeopleModel::resetForLibrary()
{
    stopAnalysis();
    m_selectedPerson.reset();
    emit changed();
}

// Ignores an id that is not in the list, and fills the name field with the person's current name,
// empty for an unnamed one.
void PeopleModel::selectPerson(const Uuid& personID)
{
    const auto found = std::find_if(m_people.begin(), m_people.end(),
                                    [&](const PersonEntry& entry) { return entry.person->id == personID; });
    if (found == m_people.end()) {
        return;
    }
    m_selectedPerson = personID;
    m_name = found->person->name;
    emit changed();
}

void PeopleModel::closePerson()
{
    m_selectedPerson.reset();
    emit changed();
}

void PeopleModel::searchName(const std::string& name)
{
    m_store.navigate(Destination::photos);
    m_store.setQuery(name);
}

// Takes the edited copy by value. The names are applied after the index is set, because
// applyFaceNames reads the confirmed faces from the feature library. Entries and pointers taken
// from the list before this call must not be used after it.
void PeopleModel::commit(FaceLibrary faces)
{
    m_features.setFaces(std::move(faces));
    applyFaceNames(m_features, m_store);
}

void PeopleModel::confirmPersonName()
{
    const PersonEntry* shown = shownPerson();
    if (!shown || !canConfirmName()) {
        return;
    }
    FaceLibrary faces = m_features.faces();
    renamePerson(faces, shown->person->id, m_name);
    commit(std::move(faces));
    m_message = kNameApplied;
    emit changed();
}

void PeopleModel::mergePerson(const Uuid& target)
{
    const PersonEntry* shown = shownPerson();
    if (!shown || !canMerge() || shown->person->id == target) {
        return;
    }
    const auto kept = std::find_if(m_people.begin(), m_people.end(),
                                   [&](const PersonEntry& entry) { return entry.person->id == target; });
    if (kept == m_people.end()) {
        return;
    }
    // Copied before the commit, which replaces the index that kept and shown point into.
    const std::string keptName = kept->person->name;
    FaceLibrary faces = m_features.faces();
    reassignSamples(faces, shown->person->id, target);
    commit(std::move(faces));
    // The page follows the faces to the person they were moved to, with that person's name in the
    // field.
    m_selectedPerson = target;
    m_name = keptName;
    emit changed();
}

void PeopleModel::rejectFaceSample(const Uuid& sampleID)
{
    if (correctionsLocked()) {
        return;
    }
    FaceLibrary faces = m_features.faces();
    splitSample(faces, sampleID);
    commit(std::move(faces));
    emit changed();
}

void PeopleModel::openSamplePhoto(const Uuid& sampleID)
{
    const auto& samples = m_features.faces().samples;
    const auto sample =
        std::find_if(samples.begin(), samples.end(), [&](const FaceSample& s) { return s.id == sampleID; });
    if (sample == samples.end()) {
        return;
    }
    for (const PhotoAsset& asset : m_store.catalog().assets) {
        if (asset.id == sample->assetID) {
            m_store.focusPhoto(asset.id);
            return;
        }
    }
}

void PeopleModel::eraseFaceIndex()
{
    m_erasing = false;
    if (m_store.processingImages()) {
        emit changed();
        return;
    }
    // The emptied index goes to disk before anything else changes: the names it takes out of the
    // photos, the crops and the backup are the only other records of the faces.
    FaceLibrary previous = m_features.faces();
    FaceLibrary emptied;
    // The applied names are carried over into the emptied index, since they are the record of
    // which names applyFaceNames has to take out of the photos.
    emptied.appliedNames = previous.appliedNames;
    m_features.setFaces(std::move(emptied));
    m_features.save();
    // Saving reports no result here; a blocked library or a faces file still marked dirty means
    // that the empty index did not reach the disk.
    if (m_features.blocked() || m_features.dirty().contains(FeatureLibrary::kFacesFile)) {
        // What is shown stays what is on disk.
        m_features.setFaces(std::move(previous));
        m_message = kEraseNotSaved;
        emit changed();
        return;
    }
    applyFaceNames(m_features, m_store);
    m_selectedPerson.reset();
    // A path that does not exist is no error for either call, so a library without crops or backup
    // passes.
    const auto removeOrReport = [this](const std::filesystem::path& path, bool folder) {
        std::error_code error;
        if (folder) {
            std::filesystem::remove_all(path, error);
        } else {
            std::filesystem::remove(path, error);
        }
        if (error) {
            m_message = kCropsLeft + describeError(std::system_error(error));
            return false;
        }
        return true;
    };
    // The crops go first, and the backup is tried only after they went, so a failure text from the
    // first step is not overwritten.
    if (removeOrReport(m_features.directory() / "Faces", true) &&
        removeOrReport(m_features.directory() / (std::string(FeatureLibrary::kFacesFile) + ".backup"),
                       false)) {
        m_message = kIndexErased;
    }
    emit changed();
}

} // namespace ulv::faces

#include "moc_PeopleModel.cpp"
