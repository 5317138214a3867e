/*
 * Carries the names of confirmed faces from the face index into each photo's list of people, and
 * remembers per photo which names it put there. That record lets a later run take back its own
 * names after a rename, merge or split while leaving names typed by hand. Photos whose names
 * differ from the record are collected first, then merged in a single catalog edit, and only then
 * is the record replaced.
 */
#include "faces/FaceNames.h"

#include "catalog/CatalogRecords.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QString>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace ulv::faces {

namespace {

// Canonical composition makes "é" written as one code point equal to "e" plus a combining accent;
// UCS-4 then orders by whole code points, not by UTF-16 units.
std::u32string composed(const std::string& name)
{
    const QList<uint> points = QString::fromStdString(name).normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(points.begin(), points.end());
}

} // namespace

bool NameOrder::operator()(const std::string& a, const std::string& b) const
{
    // Plain ASCII needs no composition; most names are.
    const auto ascii = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    // Both paths must agree or the order would not be consistent: composition leaves ASCII
    // unchanged, and its bytes are its code points.
    if (ascii(a) && ascii(b)) {
        return a < b;
    }
    return composed(a) < composed(b);
}

std::vector<std::string> namesForAsset(const Uuid& assetID, const FaceLibrary& faces)
{
    // Unconfirmed faces give no name. Several faces of one person, or two people with the same
    // name, yield it once.
    std::unordered_set<Uuid> groups;
    for (const FaceSample& sample : faces.samples) {
        if (sample.assetID == assetID && sample.confirmed) {
            groups.insert(sample.groupID);
        }
    }
    NameSet names;
    if (!groups.empty()) {
        for (const FacePerson& person : faces.people) {
            if (groups.contains(person.id) && !person.name.empty()) {
                names.insert(person.name);
            }
        }
    }
    return {names.begin(), names.end()};
}

void mergeFaceNames(PersonalInfo& personal, const NameSet& previous, const NameSet& current)
{
    // Erasing before inserting keeps a name found in both sets: people {Ana, Luis}, previous
    // {Ana}, current {Eva} gives {Eva, Luis}. The list comes back sorted and without duplicates.
    NameSet people(personal.people.begin(), personal.people.end());
    for (const std::string& name : previous) {
        people.erase(name);
    }
    people.insert(current.begin(), current.end());
    personal.people.assign(people.begin(), people.end());
}

void applyFaceNames(FeatureLibrary& features, PhotoStore& store)
{
    // Every changed photo goes into one catalog edit and one index assignment: a library's worth of
    // separate publications would redraw every screen once per photo.
    const FaceLibrary& faces = features.faces();
    std::unordered_map<Uuid, std::pair<NameSet, NameSet>> changes; // photo -> previous, current
    std::map<std::string, std::vector<std::string>> applied;
    for (const PhotoAsset& asset : store.catalog().assets) {
        const std::string key = asset.id.toString();
        NameSet previous;
        if (const auto entry = faces.appliedNames.find(key); entry != faces.appliedNames.end()) {
            previous.insert(entry->second.begin(), entry->second.end());
        }
        const std::vector<std::string> names = namesForAsset(asset.id, faces);
        const NameSet current(names.begin(), names.end());
        // Equal as sets: the same names in the same order (NameOrder is a strict order).
        if (std::equal(previous.begin(), previous.end(), current.begin(), current.end())) {
            continue;
        }
        // What remains after removing the recorded names was typed by hand. With people {Ana}, no
        // record and current {Ana, Luis}, only Luis is recorded, so Ana outlives a later removal.
        NameSet typedByHand(asset.personal.people.begin(), asset.personal.people.end());
        for (const std::string& name : previous) {
            typedByHand.erase(name);
        }
        std::vector<std::string> written;
        for (const std::string& name : current) {
            if (!typedByHand.contains(name)) {
                written.push_back(name);
            }
        }
        // An empty list is stored too: it replaces the old record once a photo's last face name is
        // gone.
        applied[key] = std::move(written);
        changes.emplace(asset.id, std::pair{std::move(previous), current});
    }
    if (!changes.empty()) {
        store.editCatalog([&](Catalog& catalog) {
            for (PhotoAsset& photo : catalog.assets) {
                if (const auto change = changes.find(photo.id); change != changes.end()) {
                    mergeFaceNames(photo.personal, change->second.first, change->second.second);
                }
            }
        });
        store.markChanged();
        FaceLibrary changed = features.faces();
        for (auto& [key, names] : applied) {
            changed.appliedNames[key] = std::move(names);
        }
        features.setFaces(std::move(changed));
    }
    features.save();
}

} // namespace ulv::faces
