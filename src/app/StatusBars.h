#pragma once

// The two thin bars of the main window: the image-job bar under the toolbar (the running job's title
// and "Cancelar", shown while a job with a task runs) and the footer (the status line, a dot that
// turns orange while the library is offline, a small indicator while a scan runs, and whether the
// photos are the demonstration's or the user's own). Main thread.

#include <QWidget>

namespace ulv {
class PhotoStore;
}

namespace ulv::design {
class UlvaraLabel;
class UlvaraSpinner;
} // namespace ulv::design

namespace ulv::app {

class ImageJobBar : public QWidget
{
public:
    explicit ImageJobBar(PhotoStore& store, QWidget* parent = nullptr);

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhotoStore& m_store;
    design::UlvaraLabel* m_title;
};

class Footer : public QWidget
{
public:
    explicit Footer(PhotoStore& store, QWidget* parent = nullptr);

    void refresh();
    QColor dotColor() const;
    QString statusText() const;
    QString libraryText() const;
    bool scanIndicatorShown() const;

private:
    PhotoStore& m_store;
    QWidget* m_dot;
    design::UlvaraLabel* m_status;
    design::UlvaraSpinner* m_scanning;
    design::UlvaraLabel* m_library;
};

} // namespace ulv::app
