#pragma once

// The private sharing sheet: the current photo exactly as it will be shared, zones drawn on it by
// dragging, the format, size and privacy options, the preparation of the copies and the share menu.
// It reads the store's selection and changes nothing in the catalog. Main thread.

#include "sharing/SharingSession.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ulv::design {
class SheetFrame;
class UlvaraButton;
class UlvaraLabel;
class UlvaraSpinner;
class UlvaraSymbolButton;
} // namespace ulv::design

namespace ulv::screens {
class ScreenRegistry;
struct SheetContext;
} // namespace ulv::screens

namespace ulv::sharing {

// The preview with its rounded ground; while marking, a drag draws the zone's rectangle and hands it
// to the session when the mouse is let go.
class SharePreviewArea : public QWidget
{
public:
    SharePreviewArea(SharingSession& session, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override { return {380, 330}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();

    SharingSession& m_session;
    design::UlvaraSpinner* m_spinner;
    std::optional<QPointF> m_dragStart;
    QPointF m_dragEnd;
};

class SharingSheet : public QWidget
{
public:
    // `services` are the session's (tests give a fake launcher and engine).
    SharingSheet(PhotoStore& store, SharingSession::Services services, QWidget* parent = nullptr);

    SharingSession& session() { return *m_session; }

    // Emitted by "Cerrar".
    std::function<void()> onClose;

private:
    void sync();
    QWidget* makeOptions();
    QWidget* makeMessages();

    SharingSession* m_session;
    design::UlvaraLabel* m_count = nullptr;
    SharePreviewArea* m_preview = nullptr;
    design::UlvaraSymbolButton* m_previous = nullptr;
    design::UlvaraSymbolButton* m_next = nullptr;
    design::UlvaraLabel* m_position = nullptr;
    design::UlvaraButton* m_mark = nullptr;
    design::UlvaraButton* m_clear = nullptr;
    QComboBox* m_frame = nullptr;
    QComboBox* m_size = nullptr;
    QCheckBox* m_removeMetadata = nullptr;
    QCheckBox* m_hideFaces = nullptr;
    design::UlvaraLabel* m_faces = nullptr;
    design::UlvaraButton* m_prepare = nullptr;
    design::UlvaraButton* m_share = nullptr;
    design::UlvaraButton* m_whatsApp = nullptr;
    design::UlvaraLabel* m_message = nullptr;
    design::UlvaraLabel* m_folder = nullptr;
    // The work row: the preview with its navigation, and the options panel.
    QWidget* m_viewer = nullptr;
    QWidget* m_options = nullptr;
};

// Builds the sheet into the frame (900 x 590) for the store's current selection; "Cerrar" rejects
// the frame.
SharingSheet* fillSharingFrame(PhotoStore& store, SharingSession::Services services,
                               design::SheetFrame& sheet);
void fillSharingSheet(const screens::SheetContext& context, design::SheetFrame& sheet);

void registerSharingScreens(screens::ScreenRegistry& screens);

} // namespace ulv::sharing
