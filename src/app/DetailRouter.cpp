/*
 * Chooses one screen from the store's state and swaps it into a rounded pane. Store signals lead
 * to refresh(), which works out a RouterKey and stops there if it equals the key of the screen
 * shown; otherwise makeScreen() asks the registry's factory for a widget and falls back to a
 * placeholder. The screen lives in m_content, with m_border stacked over it. The pane's own paint
 * event fills the background beneath both.
 */
#include "app/DetailRouter.h"

#include "design/Shapes.h"
#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSpinner.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <filesystem>

namespace ulv::app {

using namespace ulv::design;

namespace {

constexpr double kPaneRadius = 23;

QWidget* openingScreen(QWidget* parent)
{
    auto* screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("opening-library"));
    auto* column = new QVBoxLayout(screen);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(new UlvaraSpinner(28), 0, Qt::AlignHCenter);
    auto* text =
        new UlvaraLabel(QStringLiteral("Abriendo tu fototeca…"), uiFont(18), UlvaraPalette::inkMuted);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch();
    return screen;
}

// The panel of a screen that no linked subsystem provides: its title in the middle of the pane. A
// section panel follows the store's section, since the sections of one kind share their screen.
class PlaceholderScreen : public QWidget
{
public:
    // With followsSection the fixed title is only a start value, replaced at once by the section's
    // title. The store is captured by reference and must outlive this widget; the connection
    // itself ends with the widget.
    PlaceholderScreen(PhotoStore& store, const QString& fixedTitle, bool followsSection, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("placeholder-screen"));
        auto* column = new QVBoxLayout(this);
        column->addStretch();
        m_title = new UlvaraLabel(fixedTitle, uiFont(22, QFont::DemiBold), UlvaraPalette::inkMuted);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setObjectName(QStringLiteral("placeholder-title"));
        column->addWidget(m_title, 0, Qt::AlignHCenter);
        column->addStretch();
        if (followsSection) {
            const auto follow = [this, &store] {
                m_title->setText(
                    QString::fromUtf8(title(store.destination()).data(),
                                      static_cast<qsizetype>(title(store.destination()).size())));
            };
            follow();
            connect(&store, &PhotoStore::destinationChanged, this, follow);
        }
    }

private:
    UlvaraLabel* m_title;
};

// Draws the pane's border over the screen; takes no clicks.
class PaneBorder : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        strokeRoundedRectInside(painter, QRectF(rect()), kPaneRadius,
                                withOpacity(UlvaraPalette::hairline(this), 0.65), 0.7);
    }
};

} // namespace

// The border is created after the content, so it starts above it. The content's layout must exist
// before the first refresh(), which adds a screen to it.
DetailRouter::DetailRouter(PhotoStore& store, FeatureLibrary& features, UlvaraIdentity* identity,
                           const ScreenRegistry& screens, QWidget* parent)
    : QWidget(parent), m_store(store), m_features(features), m_identity(identity), m_screens(screens),
      m_content(new QWidget(this)), m_border(new PaneBorder(this))
{
    setObjectName(QStringLiteral("detail"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    // The border covers the whole pane and would otherwise take the mouse events meant for the
    // screen below.
    m_border->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The braced list needs signals of one common type; one with other parameters needs its own
    // connect.
    for (const auto signal :
         {&PhotoStore::openingLibraryChanged, &PhotoStore::focusedIDChanged, &PhotoStore::storyIDChanged,
          &PhotoStore::destinationChanged, &PhotoStore::catalogChanged}) {
        connect(&store, signal, this, &DetailRouter::refresh);
    }
    refresh();
}

// Safe to call on any store change, since an equal key leaves the screen and its state alone. An
// opening library hides both photo and story, and a focused photo comes before a story.
void DetailRouter::refresh()
{
    const std::optional<PhotoAsset> photo = m_store.openingLibrary() ? std::nullopt : m_store.focusedPhoto();
    const std::optional<Story> story =
        m_store.openingLibrary() || photo ? std::nullopt : m_store.currentStory();
    RouterKey key;
    key.route = route(m_store.openingLibrary(), photo.has_value(), story.has_value());
    switch (key.route) {
    case Route::opening:
        break;
    case Route::photoDetail:
        // Not keyed by the photo: stepping to the next photo keeps the screen, which follows the
        // store's focused photo itself and keeps its editing, comparison and information switches.
        key.kind = ScreenKind::photoDetail;
        break;
    case Route::storyDetail:
        key.kind = ScreenKind::storyDetail;
        // The id makes a move from one story to another build a new page.
        key.item = story->id;
        break;
    case Route::destination:
        // Sections that map to the same kind give equal keys, so moving between them keeps the
        // screen, which has to follow the store's section itself.
        key.kind = screenFor(m_store.destination());
        break;
    }
    // Before the first screen is made, m_key holds only defaults, so m_hasScreen keeps it out of
    // the comparison.
    if (m_hasScreen && key == m_key) {
        return;
    }
    QWidget* next = makeScreen(key, photo, story);
    m_content->layout()->addWidget(next);
    // The old screen is hidden at once so that it takes no room in the layout, but deleted later:
    // a handler of its own may have caused the change that led here and still be running.
    if (m_screen != nullptr) {
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = next;
    m_key = key;
    m_hasScreen = true;
}

// The photo must be present for the photoDetail route and the story for storyDetail, because the
// fallbacks read them unchecked. The returned widget is a child of m_content.
QWidget* DetailRouter::makeScreen(const RouterKey& key, const std::optional<PhotoAsset>& photo,
                                  const std::optional<Story>& story)
{
    if (key.route == Route::opening) {
        return openingScreen(m_content);
    }
    // Every route but opening, handled above, has its kind set by refresh(), so the dereference
    // holds.
    const ScreenFactory& factory = m_screens.factory(*key.kind);
    if (factory) {
        const ScreenContext context{m_store, m_features, m_identity, m_store.destination(),
                                    photo,   story,      &m_screens};
        // A factory may also return null, which leads to the same placeholder as having no
        // factory.
        if (QWidget* screen = factory(context, m_content)) {
            return screen;
        }
    }
    switch (key.route) {
    case Route::photoDetail: {
        // A photo without a title of its own shows its file name: "viajes/playa.jpg" gives
        // "playa.jpg".
        const std::string name = !photo->personal.title.empty()
                                     ? photo->personal.title
                                     : std::filesystem::path(photo->relativePath).filename().string();
        return new PlaceholderScreen(m_store, QString::fromStdString(name), false, m_content);
    }
    case Route::storyDetail:
        return new PlaceholderScreen(m_store, QString::fromStdString(story->title), false, m_content);
    default:
        return new PlaceholderScreen(m_store, QString(), true, m_content);
    }
}

void DetailRouter::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRoundedRect(painter, QRectF(rect()), kPaneRadius, UlvaraPalette::surface.resolve(this, 0.48));
}

// Neither child is in a layout of the router, so both get their geometry here, and the mask is
// rebuilt for each new size.
void DetailRouter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
    m_border->setGeometry(rect());
    // Keeps the border on top of the content, whatever the stacking order was.
    m_border->raise();
    // The screen is clipped to the pane's rounded shape.
    m_content->setMask(
        QRegion(continuousRoundedRect(QRectF(rect()), kPaneRadius).toFillPolygon().toPolygon()));
}

} // namespace ulv::app
