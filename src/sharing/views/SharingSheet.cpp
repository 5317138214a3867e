/*
 * Builds the sharing sheet's widgets and ties them to a SharingSession. Control runs in a circle:
 * a click or a choice calls the session, the session emits changed, and sync writes its state back
 * into the widgets, which keep no sharing state of their own. The preview area draws the session's
 * picture and holds only the drag in progress, which it passes on as a zone when the button is
 * released. The functions at the end put the sheet into a frame and register it with the
 * application's screens.
 */
#include "sharing/views/SharingSheet.h"

#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSpinner.h"
#include "design/UlvaraSymbolButton.h"
#include "screens/ScreenRegistry.h"
#include "store/PhotoStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace ulv::sharing {

namespace {

using design::UlvaraButton;
using design::UlvaraLabel;
namespace UlvaraPalette = design::UlvaraPalette;

// The column margins of 24 set in fillSharingFrame leave at most 852 of the 900 for the content.
// The options take 235 and the gap 20, so at most 597 remain for the preview column.
constexpr int kSheetWidth = 900;
constexpr int kSheetHeight = 590;
constexpr int kOptionsWidth = 235;
constexpr double kCaptionSize = 12;
constexpr double kMessageSize = 13;
constexpr int kMessageSpacing = 2;
// The lines of message the sheet keeps room for.
constexpr int kMessageLines = 3;
// A press that moves less than this is a click, not a drag.
constexpr double kSmallestDrag = 3;

// Wraps by default, for the texts of the options panel; the one-line captions turn that off again.
// The parent may be null, since a layout adopts the label later.
UlvaraLabel* caption(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new UlvaraLabel(text, design::uiFont(kCaptionSize), UlvaraPalette::inkMuted, parent);
    label->setWordWrap(true);
    return label;
}

// A caption of the options panel with `text`, kept as tall as its lines at the panel's width: the
// panel fills its column, and a layout short of room would otherwise cut its last line.
void setPanelText(UlvaraLabel& label, const QString& text)
{
    // The text has to be set first, because the height is worked out from it.
    label.setText(text);
    label.setMinimumHeight(label.heightForWidth(kOptionsWidth));
}

UlvaraLabel* fieldTitle(const QString& text)
{
    return new UlvaraLabel(text, design::uiFont(13, QFont::DemiBold), UlvaraPalette::ink);
}

// A size that is not in the list is shown as the first entry, so the box is never left without a
// choice.
int indexOfSize(int maxSide)
{
    const auto found = std::find(kShareMaxSides.begin(), kShareMaxSides.end(), maxSide);
    return found == kShareMaxSides.end() ? 0 : static_cast<int>(found - kShareMaxSides.begin());
}

} // namespace

// ---- Preview ------------------------------------------------------------------------------------

SharePreviewArea::SharePreviewArea(SharingSession& session, QWidget* parent)
    : QWidget(parent), m_session(session), m_spinner(new design::UlvaraSpinner(22, this))
{
    setObjectName(QStringLiteral("sharePreview"));
    setAccessibleName(QStringLiteral("Vista previa de la copia"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The session may have started its first preview before this connection existed, so the area
    // also reads the state once by itself.
    connect(&session, &SharingSession::changed, this, &SharePreviewArea::sync);
    sync();
}

void SharePreviewArea::sync()
{
    // Without a preview the area shows the progress indicator, also when there is nothing to show.
    m_spinner->setVisible(!m_session.preview());
    setCursor(m_session.marking() ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
}

void SharePreviewArea::resizeEvent(QResizeEvent*)
{
    // The spinner is in no layout and has to be centred by hand at every change of size.
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void SharePreviewArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(ground, UlvaraPalette::panel.resolve(this, 0.25));
    if (const std::optional<ShareRender>& preview = m_session.preview()) {
        // The same calculation turns a drag into a zone, so a zone lands where the user saw it
        // only if both are given the size of this widget.
        const QRectF picture = m_session.pictureRect(QSizeF(size()));
        painter.drawImage(picture, preview->image);
        // The copy's light grey bars would melt into a light ground; a hairline shows where it ends.
        painter.setPen(QPen(UlvaraPalette::hairline(this), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel outwards puts the line around the picture and not over its outer pixels.
        painter.drawRect(picture.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    if (m_dragStart) {
        const QColor accent = UlvaraPalette::accent.resolve(this);
        painter.setPen(QPen(accent, 1.5, Qt::DashLine));
        painter.setBrush(design::withOpacity(accent, 0.18));
        // A drag up or to the left gives a negative width or height; normalized turns it into a
        // proper rectangle.
        painter.drawRect(QRectF(*m_dragStart, m_dragEnd).normalized());
    }
}

void SharePreviewArea::mousePressEvent(QMouseEvent* event)
{
    // Only a left press in marking mode starts a drag. From then on m_dragStart being set is the
    // sign that one is in progress, and the move and release handlers go by that.
    if (m_session.marking() && event->button() == Qt::LeftButton) {
        m_dragStart = event->position();
        m_dragEnd = event->position();
    }
}

void SharePreviewArea::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragStart) {
        // Only the end moves; the session hears nothing until the release.
        m_dragEnd = event->position();
        update();
    }
}

void SharePreviewArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragStart || event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF start = *m_dragStart;
    // Cleared before the session is called, because its changed signal repaints the area and the
    // dashed frame must be gone by then.
    m_dragStart.reset();
    const QPointF moved = event->position() - start;
    // The two distances are added: a move of 1 and 1 makes 2 and counts as a click, one of 2 and 1
    // makes 3 and counts as a drag. After a click marking stays on, so the user can try again,
    // whereas addMarkedRegion turns it off.
    if (std::abs(moved.x()) + std::abs(moved.y()) < kSmallestDrag) {
        update();
        return;
    }
    m_session.addMarkedRegion(start, event->position(), QSizeF(size()));
}

// ---- Sheet --------------------------------------------------------------------------------------

SharingSheet::SharingSheet(PhotoStore& store, SharingSession::Services services, QWidget* parent)
    : QWidget(parent), m_session(new SharingSession(store, std::move(services), this))
{
    setObjectName(QStringLiteral("sharingSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(
        new UlvaraLabel(QStringLiteral("Lista para compartir."), design::uiFont(27, QFont::DemiBold)));
    m_count = caption({});
    m_count->setWordWrap(false);
    titles->addWidget(m_count);
    header->addLayout(titles);
    header->addStretch();
    auto* close = new UlvaraButton(QStringLiteral("Cerrar"), {false, false});
    close->setObjectName(QStringLiteral("shareClose"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        // Read at the time of the click, because whoever creates the sheet sets onClose only after
        // the constructor has run. Without it the button does nothing.
        if (onClose) {
            onClose();
        }
    });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    // The message and the folder line sit under the preview and its navigation, in room kept for
    // them whether or not they show: the options column needs nearly the whole height of the work
    // row, and a message that took its room from the row would move every button under the pointer
    // ("Compartir…" came to lie where "Preparar copias" had just been clicked).
    auto* work = new QHBoxLayout;
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(20);
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    // Preview and navigation share one widget, so that sync can disable them in one step without
    // touching the messages below.
    m_viewer = new QWidget;
    auto* viewer = new QVBoxLayout(m_viewer);
    viewer->setContentsMargins(0, 0, 0, 0);
    viewer->setSpacing(10);
    m_preview = new SharePreviewArea(*m_session);
    viewer->addWidget(m_preview, 1);
    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(8);
    m_previous = new design::UlvaraSymbolButton("chevron.left", 14, UlvaraPalette::ink, QSize(24, 24));
    m_previous->setObjectName(QStringLiteral("sharePrevious"));
    m_previous->setToolTip(QStringLiteral("Foto anterior"));
    m_next = new design::UlvaraSymbolButton("chevron.right", 14, UlvaraPalette::ink, QSize(24, 24));
    m_next->setObjectName(QStringLiteral("shareNext"));
    m_next->setToolTip(QStringLiteral("Foto siguiente"));
    m_position = caption({});
    m_position->setWordWrap(false);
    // No check of the range here: setIndex brings the index back into it, and sync disables the
    // button at the end of the list.
    connect(m_previous, &QAbstractButton::clicked, this,
            [this] { m_session->setIndex(m_session->index() - 1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_session->setIndex(m_session->index() + 1); });
    // Has no text yet; sync writes it, since it changes with the marking mode.
    m_mark = new UlvaraButton({}, {false, true});
    m_mark->setObjectName(QStringLiteral("shareMarkZone"));
    connect(m_mark, &QAbstractButton::clicked, this,
            [this] { m_session->setMarking(!m_session->marking()); });
    m_clear = new UlvaraButton(QStringLiteral("Limpiar marcas"), {false, true});
    m_clear->setObjectName(QStringLiteral("shareClearZones"));
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_session->clearMarks(); });
    navigation->addWidget(m_previous);
    navigation->addWidget(m_position);
    navigation->addWidget(m_next);
    navigation->addStretch();
    navigation->addWidget(m_mark);
    navigation->addWidget(m_clear);
    viewer->addLayout(navigation);
    // Spare height goes to the preview, and the message block stays at the height it needs.
    left->addWidget(m_viewer, 1);
    left->addWidget(makeMessages());
    work->addLayout(left, 1);
    m_options = makeOptions();
    work->addWidget(m_options, 0);
    column->addLayout(work, 1);

    connect(m_session, &SharingSession::changed, this, &SharingSheet::sync);
    // The session was created before the connection above, so its first signal was not heard here;
    // this call fills the widgets for the first time.
    sync();
}

QWidget* SharingSheet::makeMessages()
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("shareMessages"));
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(kMessageSpacing);
    m_message = new UlvaraLabel({}, design::uiFont(kMessageSize), UlvaraPalette::inkMuted);
    m_message->setObjectName(QStringLiteral("shareMessage"));
    m_message->setWordWrap(true);
    // Lets the user copy an error text or a path out of the message.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Where the copies are, for whoever wants them without the share menu: one line under the message,
    // a long path shortened in its middle (whole in its tooltip).
    m_folder = caption({});
    m_folder->setObjectName(QStringLiteral("shareFolder"));
    // Keeps both ends of the path readable, and the end is where the folder's own name stands.
    m_folder->setElideMode(Qt::ElideMiddle);
    lines->addWidget(m_message);
    lines->addWidget(m_folder);
    // Takes up what is left of the block, so a short message stays at its top.
    lines->addStretch();
    // Room for the longest message said with the folder line under it (two lines) or without it
    // (three: a refusal naming the copies' folder).
    const int messageLine = QFontMetrics(m_message->font()).lineSpacing();
    const int folderLine = QFontMetrics(m_folder->font()).height();
    // The larger of the two cases decides. With a message line of 18 and a folder line of 17,
    // three lines need 54, while two lines, the gap of 2 and the folder need 36 + 2 + 17 = 55, so
    // 55 is kept.
    block->setMinimumHeight(std::max(kMessageLines * messageLine,
                                     (kMessageLines - 1) * messageLine + kMessageSpacing + folderLine));
    return block;
}

QWidget* SharingSheet::makeOptions()
{
    auto* panel = new QWidget;
    // Has to be the width setPanelText measures with; at another width the lines would break
    // elsewhere and the heights would be wrong.
    panel->setFixedWidth(kOptionsWidth);
    auto* options = new QVBoxLayout(panel);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(18);

    // Puts a title above a control as one block with a smaller gap, so that the panel's spacing of
    // 18 only separates the blocks.
    const auto group = [&](const QString& title, QWidget* control) {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        box->addWidget(fieldTitle(title));
        box->addWidget(control);
        options->addLayout(box);
    };
    QStringList frames;
    // The entries follow the order of kShareFrames, because the handler below uses the chosen
    // position as an index into it.
    for (const ShareFrame frame : kShareFrames) {
        // The length is passed along with the data, so the name does not have to end in a null
        // character.
        frames << QString::fromUtf8(shareFrameName(frame).data(),
                                    static_cast<qsizetype>(shareFrameName(frame).size()));
    }
    m_frame = new QComboBox;
    m_frame->addItems(frames);
    m_frame->setObjectName(QStringLiteral("shareFormat"));
    // Connected after the items are added: filling an empty box selects its first entry and
    // signals it, which would overwrite the session's frame.
    connect(m_frame, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The handlers change one field in a copy of the session's current options and hand the
        // whole set back. setOptions ignores a set equal to its own, so choosing the same value
        // again renders nothing.
        PhotoShareOptions changed = m_session->options();
        changed.frame = kShareFrames[static_cast<std::size_t>(index)];
        m_session->setOptions(changed);
    });
    group(QStringLiteral("Formato"), m_frame);
    QStringList sizes;
    for (const int side : kShareMaxSides) {
        sizes << QStringLiteral("%1 px").arg(side);
    }
    m_size = new QComboBox;
    m_size->addItems(sizes);
    m_size->setObjectName(QStringLiteral("shareMaxSide"));
    // Connected after the box is filled, as with the frames, or the first size would replace the
    // session's.
    connect(m_size, &QComboBox::currentIndexChanged, this, [this](int index) {
        PhotoShareOptions changed = m_session->options();
        changed.maxSide = kShareMaxSides[static_cast<std::size_t>(index)];
        m_session->setOptions(changed);
    });
    group(QStringLiteral("Tamaño máximo"), m_size);

    auto* switches = new QVBoxLayout;
    switches->setSpacing(6);
    m_removeMetadata = new QCheckBox(QStringLiteral("Quitar ubicación y metadatos"));
    m_removeMetadata->setObjectName(QStringLiteral("shareRemoveMetadata"));
    // The toggled signal also comes from setChecked in code, which is why sync blocks it while it
    // writes the state.
    connect(m_removeMetadata, &QCheckBox::toggled, this, [this](bool on) {
        PhotoShareOptions changed = m_session->options();
        changed.removeMetadata = on;
        m_session->setOptions(changed);
    });
    m_hideFaces = new QCheckBox(QStringLiteral("Pixelar rostros detectados"));
    m_hideFaces->setObjectName(QStringLiteral("shareHideFaces"));
    connect(m_hideFaces, &QCheckBox::toggled, this, [this](bool on) {
        PhotoShareOptions changed = m_session->options();
        changed.hideFaces = on;
        m_session->setOptions(changed);
    });
    switches->addWidget(m_removeMetadata);
    switches->addWidget(m_hideFaces);
    options->addLayout(switches);
    m_faces = caption({});
    m_faces->setObjectName(QStringLiteral("shareFaces"));
    options->addWidget(m_faces);
    auto* fitting = caption({});
    setPanelText(*fitting, QStringLiteral("La imagen completa se encaja en el formato. Los originales y su "
                                          "información se conservan."));
    options->addWidget(fitting);
    // Pushes the three buttons to the bottom of the panel, so they do not move with the text above
    // as long as there is room to spare.
    options->addStretch();

    // Created without text; sync writes it, since it reads differently while the copies are being
    // made.
    m_prepare = new UlvaraButton({}, {true, false});
    m_prepare->setObjectName(QStringLiteral("sharePrepare"));
    m_prepare->setSymbol("photo.stack");
    connect(m_prepare, &QAbstractButton::clicked, this, [this] { m_session->prepareShareCopies(); });
    m_share = new UlvaraButton(QStringLiteral("Compartir…"), {false, false});
    m_share->setObjectName(QStringLiteral("shareMenu"));
    m_share->setSymbol("square.and.arrow.up", 16);
    auto* menu = new QMenu(m_share);
    menu->addAction(QStringLiteral("Abrir la carpeta de las copias"), this,
                    [this] { m_session->openCopiesFolder(); });
    menu->addAction(QStringLiteral("Copiar al portapapeles"), this, [this] { m_session->copyToClipboard(); });
    menu->addAction(QStringLiteral("Enviar por correo…"), this, [this] { m_session->emailCopies(); });
    // The menu opens with its corner at the lower left of the button. popup returns at once, and
    // the chosen action runs later from the menu's own signal.
    connect(m_share, &QAbstractButton::clicked, this,
            [this, menu] { menu->popup(m_share->mapToGlobal(QPoint(0, m_share->height()))); });
    m_whatsApp = new UlvaraButton(QStringLiteral("WhatsApp"), {false, false});
    m_whatsApp->setObjectName(QStringLiteral("shareWhatsApp"));
    connect(m_whatsApp, &QAbstractButton::clicked, this, [this] { m_session->sendToWhatsApp(); });
    for (UlvaraButton* button : {m_prepare, m_share, m_whatsApp}) {
        // Makes the buttons as wide as the panel, whatever the length of their texts.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        options->addWidget(button);
    }
    return panel;
}

// Writes the whole state at every signal, without asking what changed, so it has to give the same
// result when called twice. New state shown by the sheet needs a line here.
void SharingSheet::sync()
{
    const SharingSession& s = *m_session;
    // Turned into a signed number so that count - 1 is -1 for an empty list; in the unsigned type
    // it would wrap to a huge value and leave the next button enabled.
    const int count = static_cast<int>(s.candidates().size());
    const bool hasPhoto = s.currentPhoto().has_value();
    m_count->setText(s.countText());
    m_position->setText(s.positionText());
    m_previous->setEnabled(s.index() > 0);
    m_next->setEnabled(s.index() < count - 1);
    m_mark->setText(s.marking() ? QStringLiteral("Marca una zona en la imagen")
                                : QStringLiteral("Ocultar zona"));
    m_mark->setEnabled(hasPhoto);
    m_clear->setEnabled(hasPhoto);
    const PhotoShareOptions& options = s.options();
    // Without the blockers, writing the state would look like a choice of the user and go back
    // into setOptions. A maximum side that is not in the list, shown as the first entry, would
    // then be replaced by that first size. They last until the end of this method.
    const QSignalBlocker frame(m_frame);
    const QSignalBlocker size(m_size);
    // The enum value is used directly as the position in the box, so the values of ShareFrame have
    // to match the order of kShareFrames.
    m_frame->setCurrentIndex(static_cast<int>(options.frame));
    m_size->setCurrentIndex(indexOfSize(options.maxSide));
    const QSignalBlocker metadata(m_removeMetadata);
    const QSignalBlocker faces(m_hideFaces);
    m_removeMetadata->setChecked(options.removeMetadata);
    m_hideFaces->setChecked(options.hideFaces);
    // The text has to go through setPanelText each time, since another text can need another
    // number of lines.
    setPanelText(*m_faces, s.facesText());
    m_faces->setVisible(options.hideFaces);
    // The work row is disabled as a whole while the copies are prepared; the message stays readable.
    m_viewer->setEnabled(!s.busy());
    m_options->setEnabled(!s.busy());
    m_prepare->setText(s.busy() ? QStringLiteral("Preparando…") : QStringLiteral("Preparar copias"));
    m_prepare->setEnabled(!s.busy() && count > 0);
    // These follow the copies and not the selection: as soon as a change drops the copies, sharing
    // is off until they are prepared again.
    m_share->setEnabled(!s.urls().empty());
    m_whatsApp->setEnabled(!s.urls().empty());
    m_message->setVisible(s.message().has_value());
    m_message->setText(s.message().value_or(QString()));
    m_message->setColor(s.messageIsFailure() ? UlvaraPalette::accent : UlvaraPalette::inkMuted);
    m_folder->setText(s.folderText());
    m_folder->setToolTip(s.folderText());
    // A message that names the folder (where it was opened, or where the copies are when it could
    // not be) already says it.
    m_folder->setVisible(!s.folderText().isEmpty() && !s.message().value_or(QString()).contains(
                                                          QString::fromStdString(s.folder().string())));
}

// The sheet owns the returned content, so the caller must not delete it. The services are moved in
// and belong to the session from then on.
SharingSheet* fillSharingFrame(PhotoStore& store, SharingSession::Services services,
                               design::SheetFrame& sheet)
{
    sheet.setFixedSize(kSheetWidth, kSheetHeight);
    sheet.setWindowTitle(QStringLiteral("Lista para compartir."));
    sheet.column()->setContentsMargins(24, 24, 24, 24);
    // The sheet's content fills it; the frame's column otherwise keeps its children at their hints.
    sheet.column()->setAlignment(Qt::Alignment());
    auto* content = new SharingSheet(store, std::move(services), &sheet);
    // The frame is held by a bare pointer, which is enough because the content is its child and
    // goes when it goes.
    content->onClose = [frame = &sheet] { frame->reject(); };
    sheet.column()->addWidget(content, 1);
    return content;
}

void fillSharingSheet(const screens::SheetContext& context, design::SheetFrame& sheet)
{
    // Empty services mean the defaults: the shared engine, the system launcher, the application's
    // clipboard and the usual application folders.
    fillSharingFrame(context.store, {}, sheet);
}

// Has to run before a sheet of this kind is asked for, since it is what ties the kind to the
// function that fills it.
void registerSharingScreens(screens::ScreenRegistry& screens)
{
    screens.setSheet(screens::SheetKind::sharing, &fillSharingSheet);
}

} // namespace ulv::sharing
