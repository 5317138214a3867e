#pragma once

// One saved face crop ("Faces/<sample id>.jpg" in the feature folder), scaled to fill its frame and
// clipped to it, or, while the file is missing or unreadable, a faint panel with a person symbol.
// The painted grids share the drawing and keep the crops they read in a small cache of their own;
// FacePortrait is the same as a widget. Crops are small: they are read on the main thread.
//
// Main thread.

#include <QCache>
#include <QImage>
#include <QWidget>

#include <filesystem>

namespace ulv::faces {

// Paints `image` (aspect fill) or the placeholder into `rect`, clipped to a rounded rectangle of
// `radius`; colours resolved for `widget`.
void paintFacePortrait(QPainter& painter, const QRectF& rect, const QImage* image, double radius,
                       const QWidget* widget);

// The crops a grid has read, by file; a missing or unreadable file is remembered as a null image
// until forget().
class FacePortraitCache
{
public:
    // The crop of the file, or nullptr for the placeholder.
    const QImage* image(const std::filesystem::path& file);
    // The crop already scaled to fill `size`, cut to it and rounded by `radius`, so painting it is a
    // plain copy.
    const QImage* filled(const std::filesystem::path& file, QSize size, double radius);
    void forget()
    {
        m_images.clear();
        m_filled.clear();
    }

private:
    QCache<QString, QImage> m_images{4096};  // cost: KiB
    QCache<QString, QImage> m_filled{16384}; // cost: KiB
};

class FacePortrait : public QWidget
{
public:
    explicit FacePortrait(std::filesystem::path file = {}, double radius = 20, QWidget* parent = nullptr);

    // Reads the new file; the previous picture shows until it is read.
    void setFile(std::filesystem::path file);
    const std::filesystem::path& file() const { return m_file; }
    // Whether a crop is shown (not the placeholder).
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::filesystem::path m_file;
    double m_radius;
    QImage m_image;
};

} // namespace ulv::faces
