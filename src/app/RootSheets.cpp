/*
 * Keeps modal sheets and alerts in step with the values that ask for them. A change in the window
 * state or the store calls a sync method, which opens or closes the matching sheet; a sheet closed
 * by the user writes the closed value back. The rule that holds this loop together is that a
 * sheet's slot is emptied before anything else reacts, so a close started by code does not reset
 * the value, and the reset does not close twice. Alerts follow the same pattern with a flag in
 * place of the slot, and wait until the window is visible.
 */
#include "app/RootSheets.h"

#include "account/UlvaraIdentity.h"
#include "app/Alerts.h"
#include "app/MainWindow.h"
#include "app/RootViewState.h"
#include "design/DateFields.h"
#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ulv::app {

using namespace ulv::design;

namespace {

// The titles of the sheets whose content no linked subsystem provides yet.
QString placeholderTitle(SheetKind kind, std::optional<StoryKind> storyKind)
{
    // A story form without a kind is titled as a moment. A value outside the enumerators falls
    // through to the empty title at the end.
    switch (kind) {
    case SheetKind::storyForm:
        switch (storyKind.value_or(StoryKind::moment)) {
        case StoryKind::moment:
            return QStringLiteral("Nuevo Momento");
        case StoryKind::event:
            return QStringLiteral("Nuevo Evento");
        case StoryKind::album:
            return QStringLiteral("Nuevo Álbum");
        }
        break;
    case SheetKind::storyPicker:
        return QStringLiteral("Añadir a…");
    case SheetKind::studio:
        return QStringLiteral("Estudio");
    case SheetKind::sharing:
        return QStringLiteral("Compartir copias");
    case SheetKind::history:
        return QStringLiteral("Historial");
    case SheetKind::importPreview:
        return QStringLiteral("Vista previa de la organización");
    }
    return {};
}

// The calendar day in UTC that contains the instant. Rounding down matters before 1970: -0.5 s
// becomes -1 and gives 31 December 1969, while a plain cast would give 0 and the next day.
QDate utcDay(Date date)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(date.toUnix())), QTimeZone::utc())
        .date();
}

// The way back from utcDay(), without the time of day: 100000 s lies on 2 January 1970, and that
// day gives 86400.
Date startOfUtcDay(QDate day)
{
    return Date::fromUnix(static_cast<double>(day.startOfDay(QTimeZone::utc()).toSecsSinceEpoch()));
}

} // namespace

// The window is also the QObject parent, so this object goes with it. The storage error present
// now is recorded as already known, and only a different one is reported later. No sheet is synced
// here: a sheet opens only when its value signals a change after construction.
RootSheets::RootSheets(PhotoStore& store, FeatureLibrary& features, UlvaraIdentity* identity,
                       RootViewState& state, const ScreenRegistry& screens, AlertPresenter& alerts,
                       QWidget* window)
    : QObject(window), m_store(store), m_features(features), m_identity(identity), m_state(state),
      m_screens(screens), m_alerts(alerts), m_window(window), m_lastStorageError(features.storageError())
{
    connect(&state, &RootViewState::newKindChanged, this,
            [this] { syncSheet(SheetKind::storyForm, m_state.newKind().has_value()); });
    connect(&state, &RootViewState::associationChanged, this,
            [this] { syncSheet(SheetKind::storyPicker, m_state.association()); });
    connect(&state, &RootViewState::studioChanged, this,
            [this] { syncSheet(SheetKind::studio, m_state.studio()); });
    connect(&state, &RootViewState::sharingChanged, this,
            [this] { syncSheet(SheetKind::sharing, m_state.sharing()); });
    connect(&store, &PhotoStore::showingHistoryChanged, this,
            [this] { syncSheet(SheetKind::history, m_store.showingHistory()); });
    connect(&store, &PhotoStore::importPlanChanged, this, [this] {
        // A new plan replaces the sheet of the previous one.
        if (m_sheets[static_cast<std::size_t>(SheetKind::importPreview)] && m_store.importPlan()) {
            // closeSheet() empties the slot first, so the old sheet's finished handler does not
            // reach resetBinding(), which would drop the plan that has just arrived. The empty
            // slot then lets syncSheet() open a sheet for the new plan.
            closeSheet(m_sheets[static_cast<std::size_t>(SheetKind::importPreview)]);
        }
        syncSheet(SheetKind::importPreview, m_store.importPlan().has_value());
    });
    connect(&state, &RootViewState::changingBirthdayChanged, this, &RootSheets::syncBirthdaySheet);
    connect(&store, &PhotoStore::errorChanged, this, &RootSheets::syncErrorAlert);
    connect(&store, &PhotoStore::assignmentChanged, this, &RootSheets::syncMismatchAlert);
    connect(&features, &FeatureLibrary::storageErrorChanged, this, &RootSheets::storageErrorChanged);
    // The last chance to write a pending catalog change.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] { m_store.saveNow(); });
    // An alert of the start-up waits for the window: opened before the window is on screen, it would
    // end up behind it.
    window->installEventFilter(this);
    // These take effect at once only if the window is already visible; otherwise the show event
    // repeats them.
    syncErrorAlert();
    syncMismatchAlert();
}

bool RootSheets::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Show) {
        // After the turn that shows (and raises) the window.
        QTimer::singleShot(0, this, [this] {
            syncErrorAlert();
            syncMismatchAlert();
        });
    }
    return QObject::eventFilter(watched, event);
}

SheetFrame* RootSheets::sheet(SheetKind kind) const
{
    return m_sheets[static_cast<std::size_t>(kind)];
}

// Does nothing when the slot already agrees with the wanted state, so repeated signals are
// harmless. The slot is held by reference because closeSheet() has to empty the real one.
void RootSheets::syncSheet(SheetKind kind, bool wanted)
{
    QPointer<SheetFrame>& sheet = m_sheets[static_cast<std::size_t>(kind)];
    if (wanted && !sheet) {
        sheet = openSheet(kind);
    } else if (!wanted && sheet) {
        closeSheet(sheet);
    }
}

SheetFrame* RootSheets::openSheet(SheetKind kind)
{
    auto* sheet = new SheetFrame(m_window, sheetWidth(kind),
                                 kind == SheetKind::history ? std::optional<int>(490) : std::nullopt);
    sheet->setObjectName(QStringLiteral("sheet-%1").arg(static_cast<int>(kind)));
    // The selection goes to the story picker alone and the import plan to the preview alone; other
    // kinds get an empty set and a null plan.
    const SheetContext context{m_store,
                               &m_features,
                               m_identity,
                               m_state.newKind(),
                               kind == SheetKind::storyPicker ? m_store.selected()
                                                              : std::unordered_set<Uuid>{},
                               kind == SheetKind::importPreview ? m_store.sharedImportPlan() : nullptr,
                               std::nullopt};
    // A kind without a registered filler gets a bare sheet with a title and a close button, so its
    // value can still be reset by closing it.
    if (const SheetFiller& filler = m_screens.sheet(kind)) {
        filler(context, *sheet);
    } else {
        sheet->addTitle(placeholderTitle(kind, m_state.newKind()));
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* close = new UlvaraButton(QStringLiteral("Cerrar"), {false, false});
        connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
        row->addWidget(close);
        sheet->column()->addLayout(row);
    }
    // The sheet blocks the window and its menus; Ctrl+Q still reaches the quit decision from it.
    if (auto* quit = m_window->window()->findChild<QAction*>(QString::fromLatin1(kQuitActionName))) {
        sheet->addAction(quit);
    }
    // Runs for accept and reject alike. If the slot no longer holds this sheet, closeSheet() was
    // the cause and the value stays as it is. Otherwise the slot is emptied before the reset,
    // because the reset signals a change that comes back to syncSheet(), which must find nothing
    // left to close.
    connect(sheet, &QDialog::finished, this, [this, kind, sheet] {
        if (m_sheets[static_cast<std::size_t>(kind)] == sheet) {
            m_sheets[static_cast<std::size_t>(kind)] = nullptr;
            resetBinding(kind);
        }
    });
    sheet->present();
    return sheet;
}

void RootSheets::closeSheet(QPointer<SheetFrame>& sheet)
{
    SheetFrame* closing = sheet;
    // Must come before reject(), which emits finished: the handler compares the slot with its
    // sheet to tell a close by code from one by the user. The local copy is needed because the
    // parameter is the slot itself.
    sheet = nullptr;
    if (closing != nullptr) {
        closing->reject();
    }
}

// Writes the closed value of one kind back to its owner: four live in the window state, the
// history and the import plan in the store.
void RootSheets::resetBinding(SheetKind kind)
{
    switch (kind) {
    case SheetKind::storyForm:
        m_state.setNewKind(std::nullopt);
        break;
    case SheetKind::storyPicker:
        m_state.setAssociation(false);
        break;
    case SheetKind::studio:
        m_state.setStudio(false);
        break;
    case SheetKind::sharing:
        m_state.setSharing(false);
        break;
    case SheetKind::history:
        m_store.setShowingHistory(false);
        break;
    case SheetKind::importPreview:
        // Closing the preview in any way drops the plan; no file is touched.
        m_store.setImportPlan(std::nullopt);
        break;
    }
}

// ---- Birth date ---------------------------------------------------------------------------------

void RootSheets::syncBirthdaySheet()
{
    // The same open and close rules as syncSheet(), with a slot of its own because this sheet has
    // no SheetKind.
    if (m_state.changingBirthday() && !m_birthday) {
        openBirthdaySheet();
    } else if (!m_state.changingBirthday() && m_birthday) {
        SheetFrame* closing = m_birthday;
        m_birthday = nullptr;
        closing->reject();
    }
}

void RootSheets::openBirthdaySheet()
{
    // Each time the sheet opens it starts from the profile's date, so a cancelled edit is not kept.
    m_state.setBirthday(m_store.lifeProfile() ? m_store.lifeProfile()->birthday : Date::now());

    auto* sheet = new SheetFrame(m_window, 430);
    sheet->setObjectName(QStringLiteral("birthday-sheet"));
    sheet->addTitle(QStringLiteral("Tu fecha de nacimiento"));

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(10);
    pickerRow->addWidget(new UlvaraLabel(QStringLiteral("Nacimiento"), uiFont(kBodySize)));
    auto* picker = new QDateEdit;
    picker->setObjectName(QStringLiteral("birthday-picker"));
    picker->setLocale(QLocale(QStringLiteral("es_MX")));
    // Days are counted in UTC throughout, as in utcDay(). In local time, midnight UTC on 1 May
    // would be the evening of 30 April at UTC-6, and the date would slip by a day.
    picker->setTimeSpec(Qt::UTC);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("d 'de' MMMM 'de' yyyy"));
    picker->setFont(uiFont(kBodySize));
    picker->setMaximumDate(utcDay(Date::now()));
    picker->setDate(utcDay(m_state.birthday()));
    design::selectPartOnClick(*picker);
    // Connected after the first setDate(), so filling the picker does not write to the state. The
    // profile's exact instant stays there until the user picks another day, which is then stored
    // as the start of that day.
    connect(picker, &QDateEdit::dateChanged, this,
            [this](QDate day) { m_state.setBirthday(startOfUtcDay(day)); });
    pickerRow->addWidget(picker, 1);
    sheet->column()->addLayout(pickerRow);

    sheet->column()->addWidget(new UlvaraLabel(QStringLiteral("Se guarda únicamente en este equipo."),
                                               uiFont(kCaptionSize), UlvaraPalette::inkMuted));
    // A refused or failed save keeps the sheet open with the reason.
    auto* failure = new UlvaraLabel(QString(), uiFont(kCaptionSize));
    failure->setObjectName(QStringLiteral("birthday-error"));
    failure->setWordWrap(true);
    failure->hide();
    sheet->column()->addWidget(failure);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("birthday-cancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* save = new UlvaraButton(QStringLiteral("Guardar"), {true, false});
    save->setObjectName(QStringLiteral("birthday-save"));
    // The sheet is the context object, so the connection ends with it and the captured pointers
    // are not used afterwards.
    connect(save, &QAbstractButton::clicked, sheet, [this, sheet, failure] {
        if (m_identity == nullptr) {
            return;
        }
        const bool saved = m_identity->saveBirthday(m_state.birthday());
        // Done after a failed save too, so the store holds whatever profile the identity has now.
        m_store.setLifeProfile(m_identity->profile());
        if (saved) {
            sheet->accept();
            return;
        }
        failure->setText(QString::fromStdString(m_identity->error().value_or("")));
        failure->setColor(systemOrange);
        failure->show();
        // The label took no room while hidden, so the sheet has to grow to fit the message.
        sheet->adjustSize();
    });
    buttons->addWidget(save);
    sheet->column()->addLayout(buttons);

    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_birthday == sheet) {
            m_birthday = nullptr;
            m_state.setChangingBirthday(false);
        }
    });
    // Set before present(), so the finished handler recognises this sheet however early it closes.
    m_birthday = sheet;
    sheet->present();
}

// ---- Alerts -------------------------------------------------------------------------------------

void RootSheets::syncErrorAlert()
{
    // One error alert at a time. An error that comes while one is up returns here and is picked up
    // by the callback; one that comes before the window is visible is picked up by the show event.
    if (m_errorShown || !m_store.error() || !m_window->isVisible()) {
        return;
    }
    m_errorShown = true;
    m_shownError = m_store.error();
    m_alerts.present(m_window, errorAlert(QString::fromStdString(*m_shownError)), [this](int) {
        // Cleared first, or the syncErrorAlert() below would return at once. If A is shown and B
        // arrives meanwhile, B differs from A and gets its own alert; if the error was removed
        // meanwhile, that call finds nothing to show.
        m_errorShown = false;
        // An error that arrived while the alert was up is shown next; the one acknowledged is cleared.
        if (m_store.error() == m_shownError) {
            m_store.setError(std::nullopt);
        } else {
            syncErrorAlert();
        }
    });
}

void RootSheets::syncMismatchAlert()
{
    if (m_mismatchShown || !m_store.assignment() || !m_window->isVisible()) {
        return;
    }
    m_mismatchShown = true;
    const Assignment shown = *m_store.assignment();
    m_alerts.present(m_window, dateMismatchAlert(shown.mismatchCount), [this](int answer) {
        m_mismatchShown = false;
        // Only answer 1 applies the assignment, and it applies the one the store holds at that
        // moment, not the one whose count was shown. If it has gone, nothing is applied.
        if (answer == 1) {
            if (const auto& current = m_store.assignment()) {
                // A copy, so the photos and the story stay valid even if applyAssignment() changes
                // the store's assignment while it runs.
                const Assignment confirmed = *current;
                m_store.applyAssignment(confirmed.photos, confirmed.storyID);
            }
        }
        // Cleared whatever the answer, or the next sync would ask the same question again.
        m_store.setAssignment(std::nullopt);
    });
}

void RootSheets::storageErrorChanged()
{
    const std::optional<std::string>& error = m_features.storageError();
    // A repeated signal with the same error stops here, so an error the user has dismissed does
    // not come back. When the storage error goes away that is recorded too, but the store's error
    // is left alone, as it may come from elsewhere.
    if (error == m_lastStorageError) {
        return;
    }
    m_lastStorageError = error;
    if (error) {
        m_store.setError(*error);
    }
}

} // namespace ulv::app
