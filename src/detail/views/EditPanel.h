#pragma once

// The edit panel ("Editar la mirada") of the detail screen: a quarter turn, the centred square crop,
// eight sliders, two presets, the comparison switch and the copy export button. Every change goes
// straight into the catalog (by the photo's id), so every thumbnail of the photo follows.
//
// Main thread only.

#include "catalog/CatalogRecords.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QSlider;
class QWidget;

namespace ulv {

class PhotoStore;
namespace design {
class UlvaraButton;
class UlvaraLabel;
} // namespace design

class EditPanel : public QWidget
{
    Q_OBJECT

public:
    explicit EditPanel(PhotoStore& store, QWidget* parent = nullptr);

    // Shows the values of this copy of the photo (without disturbing a slider being dragged).
    void setPhoto(const PhotoAsset& photo);
    void setCompare(bool compare);
    void setExporting(bool exporting);

signals:
    void compareChanged(bool compare);
    void exportRequested();

private:
    struct SliderRow
    {
        QSlider* slider;
        design::UlvaraLabel* value;
    };

    void edit(const std::function<void(Adjustments&)>& change);

    PhotoStore& m_store;
    PhotoAsset m_photo;
    QCheckBox* m_crop;
    QCheckBox* m_compare;
    design::UlvaraButton* m_export;
    QWidget* m_progress;
    std::vector<SliderRow> m_sliders;
};

} // namespace ulv
