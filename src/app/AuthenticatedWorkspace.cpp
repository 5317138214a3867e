#include "app/AuthenticatedWorkspace.h"

#include "app/RootView.h"
#include "app/WidgetDesktopServices.h"
#include "store/FeatureLibrary.h"
#include "timeline/TimeScale.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace ulv::app {

AuthenticatedWorkspace::AuthenticatedWorkspace(UlvaraIdentity* identity,
                                               const std::filesystem::path& directory, LifeProfile profile,
                                               const ScreenRegistry& screens, AlertPresenter& alerts,
                                               std::optional<PhotoStoreOptions> options, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("workspace"));
    if (!options) {
        options = PhotoStoreOptions{};
        options->desktop = std::make_shared<WidgetDesktopServices>(this);
        options->holdIndexRead = true;
    }
    if (options->holdIndexRead) {
        qApp->installEventFilter(this);
    }
    m_store = std::make_unique<PhotoStore>(directory, profile, std::move(*options));
    m_features = std::make_unique<FeatureLibrary>(directory);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_root = new RootView(*m_store, *m_features, identity, screens, alerts);
    layout->addWidget(m_root);
    attach();
}

AuthenticatedWorkspace::~AuthenticatedWorkspace()
{
    detach();
    // The views go before the objects they show.
    delete m_root;
}

void AuthenticatedWorkspace::retire()
{
    detach();
    hide();
    deleteLater();
}

bool AuthenticatedWorkspace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        (watched == this || isAncestorOf(static_cast<QWidget*>(watched)))) {
        qApp->removeEventFilter(this);
        // Read before, the index would take the processor and the memory the first paint needs. The
        // read starts once every paint event of this update has run and the window shows it.
        QTimer::singleShot(0, this, [this] { m_store->readHeldIndex(); });
    }
    return QWidget::eventFilter(watched, event);
}

void AuthenticatedWorkspace::attach()
{
    m_attached = true;
    WorkspaceLifecycle::shared().setStore(m_store.get());
    m_seenRoot = m_store->root();
    m_seenDemo = m_store->demo();
    m_features->activate(*m_store);
    QPointer<PhotoStore> store(m_store.get());
    QPointer<FeatureLibrary> features(m_features.get());
    m_store->setDidConfirmOrganization(
        [store, features](const ImportPlan& plan, const ChangeJournal& journal) {
            if (store && features) {
                features->learnFromOrganization(plan, journal, *store);
            }
        });
    // The open library folder is not published: look at it whenever the library may have changed.
    for (const auto signal : {&PhotoStore::demoChanged, &PhotoStore::catalogChanged,
                              &PhotoStore::openingLibraryChanged, &PhotoStore::offlineChanged}) {
        connect(m_store.get(), signal, this, &AuthenticatedWorkspace::followLibrary);
    }
    connect(m_store.get(), &PhotoStore::scanningChanged, this,
            &AuthenticatedWorkspace::placeTimelineOnceRead);
}

void AuthenticatedWorkspace::followLibrary()
{
    if (m_store->root() == m_seenRoot && m_store->demo() == m_seenDemo) {
        return;
    }
    m_seenRoot = m_store->root();
    m_seenDemo = m_store->demo();
    m_features->activate(*m_store);
    // Its reading starts after this signal; the end of a scan places the timeline.
    m_timelineToPlace = m_seenRoot.has_value();
}

void AuthenticatedWorkspace::placeTimelineOnceRead()
{
    if (!m_timelineToPlace || m_store->openingLibrary() || m_store->scanning()) {
        return;
    }
    const DatedPhotoIndex photos = m_store->cachedVisiblePhotos();
    if (photos.empty()) {
        return; // an empty library waits for its first photos
    }
    m_timelineToPlace = false;
    m_store->setTimelineScale(static_cast<int>(TimeScale::months));
    m_store->setTimeAnchor(photos.entries().back().date);
}

void AuthenticatedWorkspace::detach()
{
    if (!m_attached) {
        return;
    }
    m_attached = false;
    m_store->setDidConfirmOrganization(nullptr);
    // Sign-out has shut the store down already; a second shutdown finds nothing left to do.
    m_store->shutdown();
    if (WorkspaceLifecycle::shared().store() == m_store.get()) {
        WorkspaceLifecycle::shared().setStore(nullptr);
    }
}

} // namespace ulv::app
