#pragma once

// Every modal surface of the signed-in window, each opened from one binding and resetting exactly
// that binding when it closes: the story form, the story picker, the studio, private sharing, the
// history, the organisation preview and the birth-date sheet; the error alert (store.error) and the
// date-mismatch alert (store.assignment), which wait for the window to be on screen (an error of the
// start-up opens in front of the window, not behind it). It also copies the feature library's storage errors
// into the store's error and writes a pending catalog change when the application quits. Main thread.

#include "app/ProgramScreens.h"
#include "design/SheetFrame.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <optional>
#include <string>

namespace ulv::app {

class AlertPresenter;
class RootViewState;

class RootSheets : public QObject
{
public:
    RootSheets(PhotoStore& store, FeatureLibrary& features, UlvaraIdentity* identity, RootViewState& state,
               const ScreenRegistry& screens, AlertPresenter& alerts, QWidget* window);

    // The open sheet of a kind, or null.
    design::SheetFrame* sheet(SheetKind kind) const;
    design::SheetFrame* birthdaySheet() const { return m_birthday; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncSheet(SheetKind kind, bool wanted);
    design::SheetFrame* openSheet(SheetKind kind);
    void closeSheet(QPointer<design::SheetFrame>& sheet);
    void resetBinding(SheetKind kind);
    void syncBirthdaySheet();
    void openBirthdaySheet();
    void syncErrorAlert();
    void syncMismatchAlert();
    void storageErrorChanged();

    PhotoStore& m_store;
    FeatureLibrary& m_features;
    UlvaraIdentity* m_identity;
    RootViewState& m_state;
    const ScreenRegistry& m_screens;
    AlertPresenter& m_alerts;
    QWidget* m_window;
    std::array<QPointer<design::SheetFrame>, kSheetKindCount> m_sheets;
    QPointer<design::SheetFrame> m_birthday;
    std::optional<std::string> m_shownError;
    bool m_errorShown = false;
    bool m_mismatchShown = false;
    std::optional<std::string> m_lastStorageError;
};

} // namespace ulv::app
