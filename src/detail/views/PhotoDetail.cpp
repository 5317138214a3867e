/*
 * Builds the screen of one photo or movie and keeps it in step with the store. Changes of the
 * catalog or of the focused photo go through followStore, which takes a fresh copy of the record
 * and hands it to the picture, the header and both side panels; a different id also restarts the
 * zoom and the player. Stepping and the favourite go the other way, into the store, and come back
 * as its signals. The switches for information, editing, compare and export are booleans of this
 * screen, which refreshSidePanel turns into visible widgets.
 */
#include "detail/views/PhotoDetail.h"

#include "design/ScrollingPanel.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "detail/PhotoDetailModel.h"
#include "detail/views/CopyExport.h"
#include "detail/views/EditPanel.h"
#include "detail/views/InfoPanel.h"
#include "detail/views/MoviePlayer.h"
#include "detail/views/ZoomArea.h"
#include "photoviews/PhotoThumbnail.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSlider>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace ulv {

namespace palette = design::UlvaraPalette;

namespace {

// The header bar: canvas background with a hairline along its bottom.
class HeaderBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette::canvas.resolve(this));
        painter.fillRect(QRect(0, height() - 1, width(), 1), palette::hairline(this));
    }
};

// A filled background (the side panel's surface at 0.45, the hairline).
class Fill : public QWidget
{
public:
    // The colour is kept as a pointer, so it must outlive the widget. Null stands for black: an
    // opacity of 0.35 gives an alpha of 89 out of 255. After setHairline both arguments are
    // ignored.
    Fill(const design::DynamicColor* color, double opacity) : m_color(color), m_opacity(opacity) {}
    void setHairline() { m_hairline = true; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Without a named colour: black at the given opacity (the picture area).
        const QColor color = m_hairline           ? palette::hairline(this)
                             : m_color == nullptr ? QColor(0, 0, 0, qRound(m_opacity * 255))
                                                  : m_color->resolve(this, m_opacity);
        painter.fillRect(rect(), color);
    }

private:
    const design::DynamicColor* m_color;
    double m_opacity;
    bool m_hairline = false;
};

// The button starts without a parent; the header's layout gives it one when it is added to the
// row. The icon size matches the 18 at which refreshHeader draws the symbols.
QToolButton* headerButton(const char* objectName, const QString& help)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The "ORIGINAL" capsule over the compared picture.
QLabel* originalBadge()
{
    auto* badge = new QLabel(QStringLiteral("ORIGINAL"));
    badge->setObjectName("originalBadge");
    badge->setTextFormat(Qt::PlainText);
    badge->setFont(design::uiFont(design::kCaptionSize + 1, QFont::Normal, 2));
    badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0,0,0,153); padding: 8px; "
                                        "border-radius: 15px; }"));
    // The badge sits in no layout, so it has to take its own size here; refreshSidePanel needs
    // that width to centre it.
    badge->adjustSize();
    // Clicks and drags on the badge reach the zoom area under it.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    return badge;
}

} // namespace

PhotoDetail::PhotoDetail(PhotoStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_chooser(makeDialogCopyDestinationChooser(this))
{
    setObjectName("photoDetail");
    // A click on the screen or the Tab key can give it the focus, which keyPressEvent depends on.
    setFocusPolicy(Qt::StrongFocus);
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    buildHeader(screen);
    buildMedia(screen);
    // The connections look up the controls that buildMedia leaves as properties of the video pane,
    // so both builders must have run.
    connectSignals();
    // The store may have a focused photo already, for which no signal would come.
    followStore();
}

void PhotoDetail::buildHeader(QVBoxLayout* screen)
{
    auto* header = new HeaderBar;
    header->setFixedHeight(44);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 0, 22, 0);
    row->setSpacing(17);
    m_previous = headerButton("previousButton", QStringLiteral("Anterior"));
    m_next = headerButton("nextButton", QStringLiteral("Siguiente"));
    m_date = new design::UlvaraLabel(QString(), design::uiFont(design::kCaptionSize + 1), palette::inkMuted);
    m_date->setObjectName("captureDate");
    m_favorite = headerButton("favoriteButton", QStringLiteral("Favorita"));
    m_edit = new design::UlvaraButton(QStringLiteral("Editar"), {false, true});
    m_edit->setObjectName("editButton");
    m_edit->setSymbol("slider.horizontal.3");
    m_share = headerButton("shareButton", QStringLiteral("Compartir copia · WhatsApp y otras aplicaciones"));
    m_info = headerButton("infoButton", QStringLiteral("Mostrar u ocultar información"));
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_date);
    row->addStretch();
    row->addWidget(m_favorite);
    row->addWidget(m_edit);
    row->addWidget(m_share);
    row->addWidget(m_info);
    screen->addWidget(header);
}

void PhotoDetail::buildMedia(QVBoxLayout* screen)
{
    auto* media = new QHBoxLayout;
    media->setSpacing(0);
    auto* pictureStack = new QStackedLayout;
    m_zoomArea = new ZoomArea;
    m_badge = originalBadge();
    // This makes the badge a child of the zoom area without a layout to place it. The picture is
    // added later, which is why refreshSidePanel also raises the badge.
    m_badge->setParent(m_zoomArea);
    pictureStack->addWidget(m_zoomArea);

    m_videoPane = new Fill(nullptr, 0.35);
    m_videoPane->setObjectName("videoPane");
    m_videoColumn = new QVBoxLayout(m_videoPane);
    m_videoColumn->setContentsMargins(0, 0, 0, 8);
    // The video surface goes on top once the first movie is shown (makeMoviePlayerOnce).
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(12, 0, 12, 0);
    auto* play = new QToolButton;
    play->setObjectName("playButton");
    play->setText(QStringLiteral("▶"));
    play->setToolTip(QStringLiteral("Reproducir o pausar"));
    auto* position = new QSlider(Qt::Horizontal);
    position->setObjectName("videoPosition");
    controls->addWidget(play);
    controls->addWidget(position, 1);
    m_videoColumn->addLayout(controls);
    pictureStack->addWidget(m_videoPane);
    // connectSignals and preparePlayer find the slider and the button again through these two
    // properties, so the names must stay the same in all three places.
    m_videoPane->setProperty("positionSlider", QVariant::fromValue(static_cast<QObject*>(position)));
    m_videoPane->setProperty("playButton", QVariant::fromValue(static_cast<QObject*>(play)));

    auto* pictureHolder = new QWidget;
    // Setting the layout makes the holder the parent of both pages. preparePlayer relies on this:
    // it reaches the stack as the layout of the zoom area's parent.
    pictureHolder->setLayout(pictureStack);
    media->addWidget(pictureHolder, 1);

    m_sideLine = new Fill(nullptr, 1);
    static_cast<Fill*>(m_sideLine)->setHairline();
    m_sideLine->setFixedWidth(1);
    media->addWidget(m_sideLine);
    m_side = new QScrollArea;
    m_side->setObjectName("sidePanel");
    m_side->setFixedWidth(306);
    m_side->setWidgetResizable(true);
    m_side->setFrameShape(QFrame::NoFrame);
    m_side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* sideContent = new Fill(&palette::surface, 0.45);
    auto* sideColumn = new QVBoxLayout(sideContent);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    m_editPanel = new EditPanel(m_store);
    m_infoPanel = new InfoPanel(m_store);
    // Both panels stay in the column for good; refreshSidePanel shows one of them at a time.
    sideColumn->addWidget(m_editPanel);
    sideColumn->addWidget(m_infoPanel);
    m_side->setWidget(sideContent);
    design::scrollWheelPassesSliders(*m_side);
    media->addWidget(m_side);
    screen->addLayout(media, 1);
}

void PhotoDetail::connectSignals()
{
    connect(m_previous, &QToolButton::clicked, this, [this] { showAdjacentPhoto(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { showAdjacentPhoto(+1); });
    connect(m_favorite, &QToolButton::clicked, this, &PhotoDetail::toggleFavorite);
    connect(m_edit, &QPushButton::clicked, this, &PhotoDetail::toggleEditing);
    connect(m_share, &QToolButton::clicked, this, &PhotoDetail::openShareSheet);
    connect(m_info, &QToolButton::clicked, this, &PhotoDetail::toggleInformation);
    auto* play = qobject_cast<QToolButton*>(m_videoPane->property("playButton").value<QObject*>());
    auto* position = qobject_cast<QSlider*>(m_videoPane->property("positionSlider").value<QObject*>());
    // The controls exist before the first movie does, so this handler and the slider's check for a
    // player. The button's text is not set here: it follows the playingChanged event.
    connect(play, &QToolButton::clicked, this, [this] {
        if (m_movie == nullptr) {
            return;
        }
        if (m_movie->playing()) {
            m_movie->pause();
        } else {
            m_movie->play();
        }
    });
    // sliderMoved comes from the user's drag and not from setValue, so a position reported by the
    // playback does not cause a seek. The slider's range is in milliseconds, so its value is the
    // target as it stands.
    connect(position, &QSlider::sliderMoved, this, [this](int ms) {
        if (m_movie != nullptr) {
            m_movie->seek(ms);
        }
    });
    connect(m_editPanel, &EditPanel::compareChanged, this, &PhotoDetail::setCompare);
    connect(m_editPanel, &EditPanel::exportRequested, this, &PhotoDetail::startExport);
    connect(m_infoPanel, &InfoPanel::closeRequested, this, [this] {
        m_information = false;
        refreshSidePanel();
    });
    // Both signals lead to the same handler, which tells by the id whether another photo is shown.
    connect(&m_store, &PhotoStore::catalogChanged, this, &PhotoDetail::followStore);
    connect(&m_store, &PhotoStore::focusedIDChanged, this, &PhotoDetail::followStore);
}

// Defined here, where MoviePlayer is a complete type, as the unique_ptr to it requires. Members
// are destroyed before the child widgets, so the player goes while the slider and the button its
// events write to still exist.
PhotoDetail::~PhotoDetail() = default;

// The chooser must not be null, because startExport dereferences it.
void PhotoDetail::setCopyDestinationChooser(std::shared_ptr<CopyDestinationChooser> chooser)
{
    m_chooser = std::move(chooser);
}

double PhotoDetail::zoom() const
{
    return m_zoomArea->zoom();
}

void PhotoDetail::followStore()
{
    std::optional<PhotoAsset> focused = m_store.focusedPhoto();
    if (!focused) {
        // The router takes the screen away; nothing to show until then.
        return;
    }
    // Compared before m_photo is overwritten. Marking the shown movie as a favourite keeps the id,
    // so it plays on; stepping to a neighbour changes the id and starts the player afresh.
    const bool anotherPhoto = !m_photo || m_photo->id != focused->id;
    m_photo = std::move(focused);
    photoChanged(anotherPhoto);
}

void PhotoDetail::photoChanged(bool anotherPhoto)
{
    const PhotoAsset& photo = *m_photo;
    // The picture is made with the first photo and reused for the later ones. It takes the compare
    // switch here once; setCompare passes on the later changes.
    if (m_picture == nullptr) {
        m_picture = new PhotoThumbnail(m_store, photo, true, true, m_compare, std::nullopt);
        m_zoomArea->setContent(m_picture);
    } else {
        m_picture->setPhoto(photo);
    }
    if (anotherPhoto) {
        preparePlayer();
    }
    refreshHeader();
    m_editPanel->setPhoto(photo);
    m_infoPanel->setPhoto(photo);
    refreshSidePanel();
}

// Puts the zoom and the video controls back to their start, then opens the movie if m_photo is a
// video for which the store gives a file. Otherwise, also for a video without a file, the picture
// page is shown.
void PhotoDetail::preparePlayer()
{
    auto* position = qobject_cast<QSlider*>(m_videoPane->property("positionSlider").value<QObject*>());
    auto* play = qobject_cast<QToolButton*>(m_videoPane->property("playButton").value<QObject*>());
    // The old movie is closed first, so that its events cannot write to the slider and the button
    // after they are reset. This also ends its playback when the next photo is a still one.
    if (m_movie != nullptr) {
        m_movie->close();
    }
    // An empty range holds the slider at 0 until the new movie reports its duration.
    position->setRange(0, 0);
    play->setText(QStringLiteral("▶"));
    m_zoomArea->setZoom(1.0);
    auto* stack = static_cast<QStackedLayout*>(m_zoomArea->parentWidget()->layout());
    const std::optional<std::filesystem::path> file =
        m_photo->kind == "video" ? m_store.fileURL(*m_photo) : std::nullopt;
    if (!file) {
        stack->setCurrentWidget(m_zoomArea);
        return;
    }
    // The pane is shown before the player is made, because a failure message appears in this pane
    // too.
    stack->setCurrentWidget(m_videoPane);
    if (!makeMoviePlayerOnce()) {
        return;
    }
    MoviePlayer::Events events;
    // A movie of 90 seconds gives a range of 0 to 90000.
    events.durationChanged = [position](qint64 ms) { position->setRange(0, static_cast<int>(ms)); };
    events.positionChanged = [position](qint64 ms) {
        // While the user holds the handle, the playback must not pull it away.
        if (!position->isSliderDown()) {
            position->setValue(static_cast<int>(ms));
        }
    };
    events.playingChanged = [play](bool playing) {
        play->setText(playing ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    };
    m_movie->open(QString::fromStdString(file->string()), std::move(events));
}

// Returns whether a player is there, making it when first needed. After a failure the label in the
// pane doubles as the record of it: as long as the label is found, no other attempt is made and no
// second label is added.
bool PhotoDetail::makeMoviePlayerOnce()
{
    if (m_movie != nullptr) {
        return true;
    }
    if (m_videoPane->findChild<QLabel*>(QStringLiteral("playerFailure")) != nullptr) {
        return false;
    }
    QString error;
    m_movie = makeMoviePlayer(m_videoPane, error);
    if (m_movie != nullptr) {
        // Index 0 puts the surface above the controls, and the stretch of 1 gives it the free
        // height.
        m_videoColumn->insertWidget(0, m_movie->view(), 1);
        m_movie->view()->show();
        return true;
    }
    // Without its module the screen cannot play movies: it says so where the movie would be.
    auto* failure = new design::UlvaraLabel("ULV Fotos no pudo cargar su reproductor de vídeo: " + error,
                                            design::uiFont(design::kBodySize), palette::ink, m_videoPane);
    failure->setObjectName(QStringLiteral("playerFailure"));
    failure->setWordWrap(true);
    failure->setAlignment(Qt::AlignCenter);
    m_videoColumn->insertWidget(0, failure, 1);
    failure->show();
    return false;
}

void PhotoDetail::refreshHeader()
{
    const PhotoAsset& photo = *m_photo;
    const QColor ink = palette::ink.resolve(this);
    m_previous->setIcon(design::symbolIcon("chevron.left", ink, 18));
    m_next->setIcon(design::symbolIcon("chevron.right", ink, 18));
    m_date->setText(QString::fromStdString(headerDateText(photo)));
    const bool favorite = photo.personal.favorite;
    m_favorite->setIcon(design::symbolIcon(favorite ? "heart.fill" : "heart",
                                           favorite ? palette::accent.resolve(this) : ink, 18));
    m_favorite->setProperty("favorite", favorite);
    const bool video = photo.kind == "video";
    const bool available = photo.state == AssetState::available;
    // A video has neither button. A photo whose state is not available keeps both, but disabled.
    m_edit->setVisible(!video);
    m_edit->setEnabled(available);
    m_edit->setText(m_editing ? QStringLiteral("Listo") : QStringLiteral("Editar"));
    m_share->setVisible(!video);
    // Sharing also waits until a running export has finished.
    m_share->setEnabled(available && !m_exporting);
    m_share->setIcon(design::symbolIcon("square.and.arrow.up", ink, 18));
    m_info->setIcon(design::symbolIcon(m_information ? "info.circle.fill" : "info.circle", ink, 18));
}

// Brings the widgets in line with the switches, so callers set a switch first and then call this.
// It ends with refreshHeader because the edit button's text, the share button and the information
// icon depend on the same switches.
void PhotoDetail::refreshSidePanel()
{
    m_sideLine->setVisible(m_information);
    m_side->setVisible(m_information);
    m_editPanel->setVisible(m_editing);
    m_infoPanel->setVisible(!m_editing);
    // The panel is told the state because setCompare can also be called from elsewhere than its
    // own signal.
    m_editPanel->setCompare(m_compare);
    m_editPanel->setExporting(m_exporting);
    m_badge->setVisible(m_compare);
    // Centred by hand: in a zoom area 800 wide, a badge 120 wide starts at 340.
    m_badge->move((m_zoomArea->width() - m_badge->width()) / 2, 20);
    m_badge->raise();
    refreshHeader();
}

// A step of -1 asks for the photo before and +1 for the one after, in the order of the store's
// visible photos. Without a target nothing changes. m_photo is not touched here: the new focus
// comes back through focusedIDChanged and followStore.
void PhotoDetail::showAdjacentPhoto(int step)
{
    if (!m_photo) {
        return;
    }
    if (const auto target = adjacentPhotoID(m_store.visiblePhotos(), m_photo->id, step)) {
        m_store.setFocusedID(*target);
    }
}

void PhotoDetail::toggleFavorite()
{
    if (m_photo) {
        // The flip works on the record passed to the lambda and not on m_photo, so the heart
        // changes when catalogChanged brings the new copy.
        editCatalogPhoto(m_store, m_photo->id,
                         [](PhotoAsset& a) { a.personal.favorite = !a.personal.favorite; });
    }
}

void PhotoDetail::toggleEditing()
{
    m_editing = !m_editing;
    // The edit panel lives in the side panel, which therefore has to open with it. Leaving the
    // editing keeps the side open, now with the information.
    m_information = true;
    refreshSidePanel();
}

void PhotoDetail::toggleInformation()
{
    // m_editing stays as it is: if the side is hidden during editing, the next press brings back
    // the edit panel.
    m_information = !m_information;
    refreshSidePanel();
}

void PhotoDetail::toggleZoom()
{
    m_zoomArea->toggleZoom();
}

void PhotoDetail::setCompare(bool compare)
{
    m_compare = compare;
    if (m_picture != nullptr) {
        m_picture->setShowOriginal(compare);
    }
    refreshSidePanel();
}

void PhotoDetail::startExport()
{
    // One export runs at a time; a request made during another is dropped.
    if (!m_photo || m_exporting) {
        return;
    }
    // The save panel runs the event loop, where this screen may be handed another photo: the copy is
    // made of the photo it was asked for.
    const PhotoAsset photo = *m_photo;
    // Null means that no export is running. The switch must then stay off, since no finished
    // signal would come to clear it.
    CopyExport* running = CopyExport::start(m_store, photo, *m_chooser);
    if (running == nullptr) {
        return;
    }
    m_exporting = true;
    refreshSidePanel();
    const QPointer<PhotoDetail> self(this);
    connect(running, &CopyExport::finished, this, [self] {
        if (self) {
            self->m_exporting = false;
            self->refreshSidePanel();
        }
    });
}

void PhotoDetail::openShareSheet()
{
    if (m_photo) {
        // The selection is replaced by this one photo before the signal, so the receiver already
        // finds it in the store.
        m_store.setSelected({m_photo->id});
        emit shareRequested();
    }
}

// Handled keys return at once; the others go to QWidget, which ignores them so that the parent can
// have them. The arrows step with or without modifiers, while the zoom keys need Ctrl.
void PhotoDetail::keyPressEvent(QKeyEvent* event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        showAdjacentPhoto(-1);
        return;
    case Qt::Key_Right:
        showAdjacentPhoto(+1);
        return;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so Ctrl and equals zooms in without
    // Shift.
    case Qt::Key_Equal:
        if (control) {
            // The steps multiply: at 1.0 this asks for 1.25, and Ctrl with minus from there asks
            // for 1.0 again.
            m_zoomArea->setZoom(m_zoomArea->zoom() * 1.25);
            return;
        }
        break;
    case Qt::Key_Minus:
        if (control) {
            m_zoomArea->setZoom(m_zoomArea->zoom() / 1.25);
            return;
        }
        break;
    case Qt::Key_0:
        if (control) {
            m_zoomArea->setZoom(1.0);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void PhotoDetail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The arrow keys step through the photos.
    setFocus(Qt::OtherFocusReason);
}

void PhotoDetail::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The movie is paused and not closed, so it stays open at its position. showEvent does not
    // start it again; the user does.
    if (m_movie != nullptr) {
        m_movie->pause();
    }
}

} // namespace ulv

#include "moc_PhotoDetail.cpp"
