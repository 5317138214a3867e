#pragma once

// `EmptyPhotos`: what the photo grid screen shows instead of its grid when no photo is visible: an
// empty library ("Aquí empieza tu historia") or a search without match ("Sin coincidencias"),
// told apart by the search text as typed, or a folder still being read; always with "Elegir
// carpeta…". Main thread.

#include <QWidget>

namespace ulv {

class PhotoStore;

namespace design {
class UlvaraLabel;
}

class EmptyPhotos : public QWidget
{
public:
    explicit EmptyPhotos(PhotoStore& store, QWidget* parent = nullptr);

private:
    void refresh();

    PhotoStore& m_store;
    design::UlvaraLabel* m_title;
    design::UlvaraLabel* m_hint;
};

} // namespace ulv
