/*
 * Shows what is known of one photo and lets the user write their own details about it. The text
 * fields are built once and live as long as the panel, while the file facts above them and the
 * story rows below are thrown away and rebuilt. Each photo handed in is compared with what those
 * two parts last showed, so typing a title does not rebuild them. Edits go to the catalog through
 * the photo's id; texts coming back are kept out of a field that has the focus. The rows' buttons
 * act on the store, which holds the navigation state.
 */
#include "detail/views/InfoPanel.h"

#include "catalog/PhotoDateCache.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "detail/PhotoDetailModel.h"
#include "store/PhotoStore.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace ulv {

using design::UlvaraLabel;
namespace palette = design::UlvaraPalette;
using design::qtext;

namespace {

// Empties a layout but keeps the layout itself for the next rebuild. takeAt hands each item over
// to the caller, which is why the item is deleted at the end of the loop.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the panel at once; deleted later, since a row's own click may be what
            // rebuilds the panel.
            widget->hide();
            // Detached now, so a search of the panel by object name finds the new row and not the
            // old one still waiting to be deleted.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // A nested layout does not own the widgets placed in it: they are children of the panel
        // and would stay visible if only the layout were deleted. Its contents go first for that
        // reason.
        if (item->layout()) {
            clearLayout(item->layout());
        }
        // For a nested layout the item is the layout object itself, so this deletes it as well.
        delete item;
    }
}

// The title is given in normal case and capitalised here: "Pertenece a" is shown as "PERTENECE A".
UlvaraLabel* heading(const QString& title)
{
    auto* label = new UlvaraLabel(title.toUpper(), design::uiFont(9, QFont::DemiBold, 1.6), palette::accent);
    return label;
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setObjectName("hairline");
    line->setStyleSheet(QStringLiteral("background: rgba(127,127,127,0.25);"));
    return line;
}

// A value that keeps to the panel's width: each line too long for it is cut in the middle, so a file
// name keeps its extension, and the whole text is its tooltip. Selectable, as the other values.
class FittedValue : public UlvaraLabel
{
public:
    // Keeps the full text apart from the label's own, which the resize handler replaces by the
    // fitted version.
    FittedValue(const QString& text, const QFont& font, const design::DynamicColor& color)
        : UlvaraLabel(text, font, color), m_whole(text)
    {
        setWordWrap(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    // A minimum width of zero lets the layout make the label narrower than its text. With the
    // label's own minimum, a long file name would push the panel wider and nothing would be cut.
    QSize minimumSizeHint() const override { return {0, UlvaraLabel::minimumSizeHint().height()}; }

protected:
    // Fits the text again at each new width, starting from the whole text and not from the one on
    // show, so widening the panel brings back what was cut.
    void resizeEvent(QResizeEvent* event) override
    {
        UlvaraLabel::resizeEvent(event);
        QStringList lines = m_whole.split(QLatin1Char('\n'));
        bool cut = false;
        for (QString& line : lines) {
            // Lines are fitted one by one. With a long name above a short second line, the first
            // is cut, the second stays as it is, and the tooltip still holds both.
            const QString fitted = fontMetrics().elidedText(line, Qt::ElideMiddle, contentsRect().width());
            cut = cut || fitted != line;
            line = fitted;
        }
        const QString shown = lines.join(QLatin1Char('\n'));
        // Setting a label's text asks for a new layout, so an unchanged text is left alone and a
        // resize does not set off further ones needlessly.
        if (shown != text()) {
            setText(shown);
        }
        // Cleared again once the lines fit, since the tooltip would then repeat what can be read.
        setToolTip(cut ? m_whole : QString());
    }

private:
    QString m_whole;
};

enum class Fit
{
    wrap,           // long lines wrap at spaces
    cutInTheMiddle, // each line stays whole or is cut in its middle (FittedValue)
};

// An icon, then the label above the value.
QWidget* infoRow(const QString& label, const QString& value, const char* icon, QWidget* parent,
                 Fit fit = Fit::wrap)
{
    auto* row = new QWidget;
    // Made from the visible label, as in "info:GPS", so changing the label changes the name the
    // row is found by.
    row->setObjectName(QStringLiteral("info:") + label);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* symbol = new QLabel;
    // `parent` is used just to resolve the colour: the row has no parent of its own until a layout
    // of the panel takes it.
    symbol->setPixmap(design::symbolPixmap(icon, 15, palette::inkMuted.resolve(parent)));
    symbol->setFixedWidth(17);
    symbol->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    line->addWidget(symbol, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(new UlvaraLabel(label, design::uiFont(9), palette::inkMuted));
    UlvaraLabel* shown = nullptr;
    if (fit == Fit::cutInTheMiddle) {
        shown = new FittedValue(value, design::uiFont(11), palette::ink);
    } else {
        shown = new UlvaraLabel(value, design::uiFont(11), palette::ink);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setWordWrap(true);
    }
    shown->setObjectName("value");
    column->addWidget(shown);
    // The stretch gives the text all the width the icon leaves, which is the width that wrapping
    // and cutting work with.
    line->addLayout(column, 1);
    return row;
}

// A button that looks like plain text. Callers that want a colour append a rule to this style
// sheet; replacing it would bring the border and padding back.
QPushButton* plainButton(const QString& title, const QFont& font)
{
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
    return button;
}

QLineEdit* textField(const QString& placeholder, double size)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setFont(design::uiFont(size));
    return field;
}

// The returned layout has no parent yet; the caller's addLayout takes it and with it the label and
// the field.
QVBoxLayout* labelledField(const QString& label, QWidget* field)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(new UlvaraLabel(label, design::uiFont(10), palette::inkMuted));
    column->addWidget(field);
    return column;
}

// What the fact rows read of a photo: all but the user's own fields, which have theirs.
PhotoAsset factsOf(const PhotoAsset& photo)
{
    // Works on a copy, so the photo itself is untouched. The date assignment is put back after the
    // personal fields are blanked because the fact rows show it. Two photos that differ in title
    // or notes alone thus compare equal, and the facts are not rebuilt.
    PhotoAsset facts = photo;
    facts.personal = PersonalInfo{};
    facts.personal.dateAssignment = photo.personal.dateAssignment;
    return facts;
}

// Everything the story rows and the file rows below them show, as one text.
std::string storyRowsKey(const PhotoStore& store, const PhotoAsset& photo)
{
    // Has to contain whatever rebuildStories reads, or a change there would leave old rows on
    // show. The state decides whether the file can be revealed, and the demo mark adds a last
    // line: a state numbered 1 is written "1d" in a demo store and "1" elsewhere.
    std::string key = photo.original.captureText.value_or("-") + '\n' + photo.relativePath + '\n' +
                      std::to_string(static_cast<int>(photo.state)) + (store.demo() ? "d" : "") + '\n';
    // The kind counts as well as the title, because it sets the row's symbol, its caption and
    // where a click leads.
    for (const Story& story : storiesContaining(store.catalog(), photo.id)) {
        key += story.id.toString() + std::to_string(static_cast<int>(story.kind)) + story.title + '\n';
    }
    return key;
}

// None when the photo carries no capture text; otherwise the shared cache parses it. The facts and
// the story rows both ask here, so they agree on whether there is a date.
std::optional<Date> captureDate(const PhotoAsset& photo)
{
    if (!photo.original.captureText) {
        return std::nullopt;
    }
    return PhotoDateCache::shared().parseCaptureDate(*photo.original.captureText);
}

} // namespace

// Lays out the fixed parts and connects the fields. The two inner layouts start empty and are
// filled through setPhoto.
InfoPanel::InfoPanel(PhotoStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName("infoPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(17);

    auto* header = new QHBoxLayout;
    header->addWidget(new UlvaraLabel(QStringLiteral("Información"), design::uiFont(21), palette::ink));
    header->addStretch();
    auto* close = new QToolButton;
    close->setObjectName("closeInformation");
    close->setAutoRaise(true);
    close->setIcon(design::symbolIcon("xmark", palette::inkMuted.resolve(this)));
    connect(close, &QToolButton::clicked, this, &InfoPanel::closeRequested);
    header->addWidget(close);
    column->addLayout(header);

    // A layout of its own, so the facts can be cleared without touching the fields below it.
    m_facts = new QVBoxLayout;
    m_facts->setSpacing(17);
    column->addLayout(m_facts);
    column->addWidget(divider());
    column->addWidget(heading(QStringLiteral("Tu información")));

    m_title = textField(QStringLiteral("Título"), 12);
    m_title->setObjectName("titleField");
    column->addLayout(labelledField(QStringLiteral("Título"), m_title));
    m_place = textField(QStringLiteral("Lugar personal"), 12);
    m_place->setObjectName("placeField");
    column->addLayout(labelledField(QStringLiteral("Lugar personal"), m_place));
    column->addWidget(new UlvaraLabel(QStringLiteral("Notas y recuerdos"),
                                      design::uiFont(design::kCaptionSize + 1), palette::inkMuted));
    m_notes = new QPlainTextEdit;
    m_notes->setObjectName("notesField");
    m_notes->setFont(design::uiFont(12));
    m_notes->setFixedHeight(75);
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->document()->setDocumentMargin(5);
    m_notes->setStyleSheet(QStringLiteral("QPlainTextEdit { border-radius: 5px; background: %1; }")
                               .arg(palette::surface.resolve(this).name()));
    column->addWidget(m_notes);
    m_people = textField(QStringLiteral("Separadas por comas"), 11);
    m_people->setObjectName("peopleField");
    column->addLayout(labelledField(QStringLiteral("Personas · etiquetas manuales"), m_people));
    m_tags = textField(QStringLiteral("Separadas por comas"), 11);
    m_tags->setObjectName("tagsField");
    column->addLayout(labelledField(QStringLiteral("Etiquetas"), m_tags));
    column->addWidget(divider());
    column->addWidget(heading(QStringLiteral("Pertenece a")));
    // Holds the story rows and also the timeline link, the capture strip and the file rows, which
    // are all rebuilt together.
    m_stories = new QVBoxLayout;
    m_stories->setSpacing(17);
    column->addLayout(m_stories);
    column->addStretch();

    // Every keystroke is stored as it is (the store saves 450 ms after the last one).
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& value) {
        // `textEdited` comes from the user's typing and not from setText, so refreshing the field
        // does not store its text a second time.
        editPersonal([&](PersonalInfo& p) { p.title = value.toStdString(); });
    });
    connect(m_place, &QLineEdit::textEdited, this, [this](const QString& value) {
        editPersonal([&](PersonalInfo& p) { p.place = value.toStdString(); });
    });
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        // This widget has no signal for typing alone: textChanged also fires on setPlainText. The
        // focus tells them apart, since refreshFields writes here just while the field lacks it.
        if (m_notes->hasFocus()) {
            const std::string value = m_notes->toPlainText().toStdString();
            editPersonal([&](PersonalInfo& p) { p.notes = value; });
        }
    });
    // The list is split again at each keystroke. The joined form is not put back while the field
    // has the focus, so half-typed text is not rearranged under the cursor.
    connect(m_people, &QLineEdit::textEdited, this, [this](const QString& value) {
        editPersonal([&](PersonalInfo& p) { p.people = splitPersonalList(value.toStdString()); });
    });
    connect(m_tags, &QLineEdit::textEdited, this, [this](const QString& value) {
        editPersonal([&](PersonalInfo& p) { p.tags = splitPersonalList(value.toStdString()); });
    });
}

// Gives the change the catalog's own asset, so a field edit alters its one member and leaves the
// other personal details as stored.
void InfoPanel::editPersonal(const std::function<void(PersonalInfo&)>& change)
{
    editCatalogPhoto(m_store, m_photo.id, [&](PhotoAsset& asset) { change(asset.personal); });
}

// The photo is stored first because the steps after it read `m_photo`. The fields are refreshed on
// each call, the two rebuilt parts just when their content differs from what was last shown.
void InfoPanel::setPhoto(const PhotoAsset& photo)
{
    m_photo = photo;
    if (PhotoAsset facts = factsOf(photo); facts != m_factsShown) {
        // Recorded before the rebuild, so the next call compares against the facts now going on
        // show.
        m_factsShown = std::move(facts);
        rebuildFacts();
    }
    refreshFields();
    // The key draws on the catalog as well as the photo, so a renamed story refreshes its row even
    // when the photo is unchanged.
    if (std::string stories = storyRowsKey(m_store, photo); stories != m_storiesShown) {
        m_storiesShown = std::move(stories);
        rebuildStories();
    }
}

void InfoPanel::refreshFields()
{
    // The texts read from the catalog's copy (empty when it no longer holds the photo); the lists
    // from the photo value this panel was given.
    const PhotoAsset* stored = nullptr;
    // Looks the photo up by id; the pointer stays null when no asset matches, and the texts are
    // then shown empty.
    for (const PhotoAsset& asset : m_store.catalog().assets) {
        if (asset.id == m_photo.id) {
            stored = &asset;
            break;
        }
    }
    // Leaves a field alone while the user is in it, and also when the text is already right,
    // because setText would move the cursor and drop the undo history.
    const auto show = [](QLineEdit* field, const std::string& value) {
        if (!field->hasFocus() && field->text() != QString::fromStdString(value)) {
            field->setText(QString::fromStdString(value));
        }
    };
    show(m_title, stored ? stored->personal.title : std::string());
    show(m_place, stored ? stored->personal.place : std::string());
    show(m_people, joinPersonalList(m_photo.personal.people));
    show(m_tags, joinPersonalList(m_photo.personal.tags));
    const QString notes = QString::fromStdString(stored ? stored->personal.notes : std::string());
    // The same two conditions as for the line fields. The focus test also keeps this call from
    // being taken for typing by the handler of textChanged.
    if (!m_notes->hasFocus() && m_notes->toPlainText() != notes) {
        m_notes->setPlainText(notes);
    }
}

// Builds the rows from `m_photo` alone, from top to bottom. Rows for values that are often absent
// are left out, while the capture date and time zone say so in words.
void InfoPanel::rebuildFacts()
{
    clearLayout(m_facts);
    const OriginalMetadata& original = m_photo.original;
    const std::optional<Date> capture = captureDate(m_photo);
    PhotoDateCache& dates = PhotoDateCache::shared();

    m_facts->addWidget(heading(QStringLiteral("Datos del archivo")));
    // The line break in the pattern puts the date on one line and the time below it.
    m_facts->addWidget(infoRow(QStringLiteral("Captura"),
                               capture ? qtext(dates.formatDisplayDate(*capture, "d MMM yyyy\nHH:mm:ss"))
                                       : QStringLiteral("Sin fecha de captura"),
                               "calendar", this));
    m_facts->addWidget(
        infoRow(QStringLiteral("Zona horaria"),
                original.offset ? qtext(*original.offset) : QStringLiteral("No consta en el archivo"),
                "clock", this));
    if (original.dateSource) {
        m_facts->addWidget(
            new UlvaraLabel(qtext(*original.dateSource), design::uiFont(9), palette::inkMuted));
    }
    // These rows appear for a photo whose date was assigned: the status, the capture text it had
    // before and a link to the backup folder.
    if (const auto& assignment = m_photo.personal.dateAssignment) {
        m_facts->addWidget(new UlvaraLabel(qtext(assignmentStatusText(*assignment)),
                                           design::uiFont(10, QFont::Medium), palette::accent));
        m_facts->addWidget(
            new UlvaraLabel(QStringLiteral("Anterior: ") + (assignment->previousCapture
                                                                ? qtext(*assignment->previousCapture)
                                                                : QStringLiteral("Sin fecha de captura")),
                            design::uiFont(9), palette::inkMuted));
        auto* backup = plainButton(QStringLiteral("Ver respaldo anterior"), design::uiFont(10));
        backup->setObjectName("revealBackup");
        // Appended, so the flat look set by plainButton stays and the colour is added to it.
        backup->setStyleSheet(
            backup->styleSheet() +
            QStringLiteral("QPushButton { color: %1; }").arg(palette::accent.resolve(this).name()));
        // Copied, because `assignment` refers into `m_photo`, which the next setPhoto overwrites.
        const Uuid batch = assignment->backupBatch;
        connect(backup, &QPushButton::clicked, this, [this, batch] {
            // The batch's folder lies under "Changes" in the data directory and is named by the
            // batch id as text.
            m_store.openFolderInFileManager(m_store.dataDirectory() / "Changes" / batch.toString());
        });
        m_facts->addWidget(backup);
    }
    m_facts->addWidget(infoRow(QStringLiteral("Cámara"), qtext(cameraText(original)), "camera", this));
    // No row at all for an empty summary, which would otherwise leave a gap in the column.
    if (const std::string summary = cameraSummary(original); !summary.empty()) {
        auto* line = new UlvaraLabel(qtext(summary), design::uiFont(10), palette::inkMuted);
        line->setObjectName("cameraSummary");
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_facts->addWidget(line);
    }
    m_facts->addWidget(infoRow(QStringLiteral("GPS"), qtext(gpsText(original)), "location", this));
    // Cut instead of wrapped, since a file name may have no spaces to wrap at.
    m_facts->addWidget(
        infoRow(QStringLiteral("Archivo"), qtext(fileText(m_photo)), "doc", this, Fit::cutInTheMiddle));
    if (original.duration) {
        m_facts->addWidget(
            infoRow(QStringLiteral("Duración"), qtext(durationText(*original.duration)), "film", this));
    }
    if (original.fileCreated) {
        m_facts->addWidget(infoRow(QStringLiteral("Creado en disco"),
                                   qtext(fileCreatedText(*original.fileCreated)), "externaldrive", this));
    }
    if (const std::string notice = stateNotice(m_photo); !notice.empty()) {
        auto* label =
            new UlvaraLabel(qtext(notice), design::uiFont(design::kCaptionSize + 1), design::systemOrange);
        label->setObjectName("stateNotice");
        label->setWordWrap(true);
        m_facts->addWidget(label);
    }
}

// Builds a row for each story that holds the photo, then the timeline link, the capture strip and
// the file rows. With no stories the section starts at the link. What is read here from the photo
// or the store must also be in storyRowsKey.
void InfoPanel::rebuildStories()
{
    clearLayout(m_stories);
    const QString accent = palette::accent.resolve(this).name();
    for (const Story& story : storiesContaining(m_store.catalog(), m_photo.id)) {
        auto* button = new QPushButton;
        button->setObjectName(QStringLiteral("story:") + qtext(story.title));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        // The button has no text of its own: its content is a layout of labels placed inside it.
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel;
        symbol->setPixmap(design::symbolPixmap(kindSymbol(story.kind), 15, palette::accent.resolve(this)));
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto* names = new QVBoxLayout;
        names->setSpacing(3);
        // The title is passed with its length, so nothing depends on a terminating zero after it.
        names->addWidget(new UlvaraLabel(
            QString::fromUtf8(kindTitle(story.kind).data(), static_cast<int>(kindTitle(story.kind).size())),
            design::uiFont(9), palette::inkMuted));
        names->addWidget(
            new UlvaraLabel(qtext(story.title), design::uiFont(design::kCaptionSize + 1), palette::accent));
        row->addLayout(names, 1);
        auto* chevron = new QLabel;
        chevron->setPixmap(design::symbolPixmap("chevron.right", 10, palette::accent.resolve(this)));
        row->addWidget(chevron);
        // A push button takes its size hint from its own text and icon, not from a layout inside
        // it. Without this height the two lines of text would be squeezed.
        button->setMinimumHeight(34);
        // Copied for the click, which comes after the loop's reference is gone.
        const Uuid id = story.id;
        const StoryKind kind = story.kind;
        connect(button, &QPushButton::clicked, this, [this, id, kind] {
            // Takes the focus off the photo, selects the story and then moves to the section for
            // its kind: moments, events, or albums for any other. These calls may rebuild this
            // panel during the click, which the deferred deletion in clearLayout allows for.
            m_store.setFocusedID(std::nullopt);
            m_store.setStoryID(id);
            m_store.setDestination(kind == StoryKind::moment  ? Destination::moments
                                   : kind == StoryKind::event ? Destination::events
                                                              : Destination::albums);
        });
        m_stories->addWidget(button);
    }

    const std::optional<Date> capture = captureDate(m_photo);
    auto* timeline = plainButton(QStringLiteral("Ver en Tiempo →"), design::uiFont(design::kBodySize));
    timeline->setObjectName("showInTimeline");
    timeline->setStyleSheet(timeline->styleSheet() +
                            QStringLiteral("QPushButton { color: %1; }").arg(accent));
    // Without a capture date there is no day to go to, so the link stays visible but disabled.
    timeline->setEnabled(capture.has_value());
    // Reads `m_photo` at the moment of the click, so it follows the photo now on show.
    connect(timeline, &QPushButton::clicked, this, [this] { m_store.showPhotoDay(m_photo); });
    m_stories->addWidget(timeline);

    if (capture) {
        auto* strip = new QHBoxLayout;
        strip->setContentsMargins(5, 0, 0, 0);
        strip->setSpacing(8);
        auto* rule = new QFrame;
        rule->setFixedSize(1, 70);
        // The colour is written with its alpha. The plain form of name() drops it, and the rule
        // would be drawn at full strength.
        rule->setStyleSheet(
            QStringLiteral("background: %1;")
                .arg(design::withOpacity(palette::accent.resolve(this), 0.4).name(QColor::HexArgb)));
        strip->addWidget(rule);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        // One line for each pattern: a capture on 7 March 2021 at 18:05 gives 2021, the short
        // month in capitals, 07 and 18:05.
        for (const char* pattern : {"yyyy", "MMM", "dd", "HH:mm"}) {
            auto* line = new UlvaraLabel(
                qtext(PhotoDateCache::shared().formatDisplayDate(*capture, pattern)).toUpper(),
                design::uiFont(10), palette::inkMuted);
            line->setObjectName(QStringLiteral("capture:") + QString::fromUtf8(pattern));
            lines->addWidget(line);
        }
        strip->addLayout(lines);
        strip->addStretch();
        m_stories->addLayout(strip);
    }
    m_stories->addWidget(divider());

    auto* reveal = new QPushButton(QStringLiteral("Mostrar en el gestor de archivos"));
    reveal->setObjectName("revealFile");
    reveal->setFlat(true);
    reveal->setFont(design::uiFont(design::kCaptionSize + 1));
    reveal->setIcon(design::symbolIcon("folder", palette::ink.resolve(this), 14));
    reveal->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
    // A missing file cannot be pointed at in its folder. The state is part of storyRowsKey, so the
    // button is rebuilt when the file comes back.
    reveal->setEnabled(m_photo.state != AssetState::missing);
    connect(reveal, &QPushButton::clicked, this, [this] { m_store.revealInFinder(m_photo); });
    m_stories->addWidget(reveal);

    // A path can be far longer than the panel is wide; cut in the middle, it keeps its first
    // folders and the end of the file name.
    auto* path = new FittedValue(qtext(m_photo.relativePath), design::uiFont(9), palette::inkMuted);
    path->setObjectName("relativePath");
    m_stories->addWidget(path);
    if (m_store.demo()) {
        m_stories->addWidget(new UlvaraLabel(QStringLiteral("Metadatos de demostración"), design::uiFont(9),
                                             palette::violetLabel));
    }
}

} // namespace ulv

#include "moc_InfoPanel.cpp"
