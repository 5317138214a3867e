#pragma once

// `MomentTools`, built into a sheet frame: the sheet that splits a Moment in two at a chosen photo ("Dividir
// Momento") or merges another Moment into it ("Fusionar Momentos"). Confirming runs the catalog's split or
// merge on the store's catalog and marks it changed; cancelling changes nothing. Main thread.

#include "catalog/CatalogRecords.h"
#include "design/SheetFrame.h"

#include <QObject>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QSlider;

namespace ulv {

class PhotoStore;

namespace design {
class UlvaraButton;
class UlvaraLabel;
} // namespace design

class MomentTools : public QObject
{
public:
    static constexpr int kWidth = 520;

    enum class Mode
    {
        split,
        merge,
    };

    // Builds the sheet's content into the frame, which owns it.
    static MomentTools* fill(design::SheetFrame& sheet, PhotoStore& store, Story moment, Mode mode);

    int cut() const { return m_cut; }
    const std::optional<Uuid>& otherID() const { return m_otherID; }

private:
    MomentTools(design::SheetFrame& sheet, PhotoStore& store, Story moment, Mode mode);
    void refresh();
    // Reads the Moment's photos again: they point into the catalog, which every rescan replaces.
    void reloadPhotos();
    void confirm();

    design::SheetFrame& m_sheet;
    PhotoStore& m_store;
    Story m_moment;
    Mode m_mode;
    std::vector<const PhotoAsset*> m_photos; // the Moment's photos in capture order
    int m_cut = 1;
    std::optional<Uuid> m_otherID;
    QLineEdit* m_firstTitle = nullptr;
    QLineEdit* m_secondTitle = nullptr;
    QSlider* m_slider = nullptr;
    design::UlvaraLabel* m_parts = nullptr;
    design::UlvaraLabel* m_cutLine = nullptr;
    QComboBox* m_others = nullptr;
    design::UlvaraButton* m_confirm;
};

} // namespace ulv
