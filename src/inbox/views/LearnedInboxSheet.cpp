/*
 * Opens a dialog that lists the learned placement suggestions and lets the user send one to the
 * store's preview. The frame holds the learning switch and the footer, while an inner view in the
 * scroll area owns the cards and the album names typed into them. Both follow the library's change
 * signal: the view rebuilds its cards if the suggestions differ, and the footer reads its count
 * and the switch again. Choosing a card prepares a preview in the store and then accepts the
 * sheet.
 */
#include "inbox/views/LearnedInboxSheet.h"

#include "design/Shapes.h"
#include "design/SheetFrame.h"
#include "design/SheetParts.h"
#include "design/SurfacePanel.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraBackdrop.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSymbol.h"
#include "inbox/SheetTexts.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <map>
#include <string>
#include <vector>

namespace ulv {

using namespace design;

namespace {

// The sheet's own state and its list of cards.
class LearnedInboxView : public QWidget
{
public:
    // Builds its first cards before returning, so the library and store must be ready for queries.
    // Both are held by reference, as is the sheet, and have to outlive this view.
    LearnedInboxView(PhotoStore& store, FeatureLibrary& features, SheetFrame& sheet)
        : QWidget(&sheet), m_store(store), m_features(features), m_sheet(sheet),
          m_cards(new QVBoxLayout(this))
    {
        setObjectName("learned-cards");
        m_cards->setContentsMargins(0, 0, 12, 0);
        m_cards->setSpacing(12);
        m_cards->setAlignment(Qt::AlignTop);
        connect(&features, &FeatureLibrary::learningChanged, this, &LearnedInboxView::rebuildIfChanged);
        // These changes can alter which suggestions exist, so they go through the full comparison
        // in rebuildIfChanged().
        for (const auto signal : {&PhotoStore::stagingAssetsChanged, &PhotoStore::stagingRootChanged,
                                  &PhotoStore::catalogChanged, &PhotoStore::changeHistoryChanged}) {
            connect(&store, signal, this, &LearnedInboxView::rebuildIfChanged);
        }
        // These changes only decide whether a suggestion may be opened now, so the cards and the
        // text fields in them are left alone.
        for (const auto signal :
             {&PhotoStore::organizingChanged, &PhotoStore::loadingStagingChanged, &PhotoStore::demoChanged}) {
            connect(&store, signal, this, &LearnedInboxView::refreshButtons);
        }
        rebuildIfChanged();
    }

private:
    // Cards are made again only when the suggestions themselves changed, so typing is never lost.
    void rebuildIfChanged()
    {
        // The suggestions are computed afresh for each signal; the comparison below decides
        // whether the widgets are touched.
        std::vector<PlacementSuggestion> suggestions = m_features.placementSuggestions(m_store);
        std::vector<std::string> shape;
        for (const PlacementSuggestion& suggestion : suggestions) {
            // One text per suggestion stands for its card: the id followed by, for example,
            // "|3|12|Playa" for three examples, twelve photos and the group name Playa. The order
            // of the suggestions counts too, since the vectors are compared element by element.
            shape.push_back(suggestion.id() + "|" + std::to_string(suggestion.examples) + "|" +
                            std::to_string(suggestion.photos.size()) + "|" + suggestion.groupName);
        }
        // Without m_built, a first run with no suggestions would compare two empty shapes as equal
        // and return before the empty state was made.
        if (m_built && shape == m_shape) {
            return;
        }
        m_built = true;
        m_shape = std::move(shape);
        // The new suggestions must be in place before the loop below, because makeCard() reads
        // them from the member by index.
        m_suggestions = std::move(suggestions);
        while (QLayoutItem* item = m_cards->takeAt(0)) {
            if (item->widget() != nullptr) {
                // Deferred deletion keeps a card alive while a signal from one of its own controls
                // is still being delivered. The layout item is separate from the widget and is
                // deleted at once.
                item->widget()->deleteLater();
            }
            delete item;
        }
        // Drops the old cards' buttons; makeCard() adds the new ones. The empty state has none, so
        // that path can return without a refresh.
        m_buttons.clear();
        if (m_suggestions.empty()) {
            m_cards->addWidget(makeEmptyState());
            return;
        }
        for (std::size_t index = 0; index < m_suggestions.size(); ++index) {
            m_cards->addWidget(makeCard(index));
        }
        // A new button starts enabled, so the store's current state has to be applied after each
        // rebuild.
        refreshButtons();
    }

    QWidget* makeEmptyState()
    {
        auto* empty = new QWidget(this);
        empty->setObjectName("learned-empty");
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(20, 36, 20, 20);
        column->setSpacing(8);
        column->addWidget(new UlvaraSymbol("tray", 30, UlvaraPalette::inkMuted, QSize(36, 36), empty), 0,
                          Qt::AlignHCenter);
        auto* title = new UlvaraLabel(QStringLiteral("Todavía no hay sugerencias"),
                                      uiFont(15, QFont::DemiBold), UlvaraPalette::ink, empty);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        auto* description = new UlvaraLabel(
            QStringLiteral("Al organizar fotos manualmente aprenderá tus decisiones. El acomodo por "
                           "metadatos continúa disponible en Automático."),
            uiFont(kCalloutSize), UlvaraPalette::inkMuted, empty);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignHCenter);
        column->addWidget(description);
        return empty;
    }

    // Builds the card for m_suggestions[index] and registers its button in m_buttons. The index
    // must be in range; it is not checked here.
    QWidget* makeCard(std::size_t index)
    {
        const PlacementSuggestion& suggestion = m_suggestions[index];
        // A copy of the id, because the text field's handler outlives this call and the reference
        // above ends with the next rebuild.
        const std::string key = suggestion.id();
        auto* card = new SurfacePanel(16, this);
        card->setObjectName(QStringLiteral("learned-card-%1").arg(index));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);

        auto* head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(new UlvaraSymbol("folder", 14, UlvaraPalette::ink, QSize(16, 16), card), 0,
                        Qt::AlignVCenter);
        // Only the last component is shown: "Viajes/Playa" gives "Playa".
        const std::filesystem::path folder(suggestion.sourceFolder);
        auto* name = new UlvaraLabel(qtext(folder.filename().string()), uiFont(13, QFont::DemiBold),
                                     UlvaraPalette::ink, card);
        name->setElideMode(Qt::ElideMiddle);
        // With the width hint ignored, a long folder name cannot widen the card. It takes what the
        // photo count leaves and is shortened in the middle.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        head->addWidget(name, 1, Qt::AlignVCenter);
        head->addWidget(new UlvaraLabel(qtext(pendingPhotosText(suggestion.photos.size())), uiFont(kBodySize),
                                        UlvaraPalette::ink, card),
                        0, Qt::AlignVCenter);
        column->addLayout(head);
        auto* destination = new UlvaraLabel(qtext(rememberedDestinationText(suggestion)), uiFont(kBodySize),
                                            UlvaraPalette::ink, card);
        destination->setObjectName("learned-destination");
        column->addWidget(destination);
        auto* basis = new UlvaraLabel(qtext(examplesText(suggestion.examples)), uiFont(kCaptionSize),
                                      UlvaraPalette::inkMuted, card);
        basis->setWordWrap(true);
        column->addWidget(basis);

        auto* album = new QLineEdit(card);
        album->setObjectName("learned-album");
        album->setPlaceholderText(QStringLiteral("Nombre del álbum (opcional)"));
        const auto typed = m_names.find(key);
        // A typed name wins over the suggested one even when it is empty, so clearing the field
        // survives a rebuild of the cards.
        album->setText(qtext(typed != m_names.end() ? typed->second : suggestion.groupName));
        // textEdited fires for the user's edits and not for setText(), so m_names receives no
        // entry from the prefilled name.
        connect(album, &QLineEdit::textEdited, this,
                [this, key](const QString& typedName) { m_names[key] = typedName.toStdString(); });
        column->addWidget(album);

        auto* review = new UlvaraButton(QStringLiteral("Revisar sugerencia"), {true, false}, card);
        review->setObjectName("learned-review");
        review->setSymbol("arrow.right", 13);
        // The index is enough here because cards and m_suggestions are replaced together in
        // rebuildIfChanged().
        connect(review, &QAbstractButton::clicked, this, [this, index] { reviewSuggestion(index); });
        column->addWidget(review, 0, Qt::AlignLeft);
        m_buttons.push_back(review);
        return card;
    }

    void refreshButtons()
    {
        // A suggestion can be opened only when the store is neither organizing nor loading the
        // inbox and is not in demo mode.
        const bool enabled = !m_store.organizing() && !m_store.loadingStaging() && !m_store.demo();
        for (QAbstractButton* button : m_buttons) {
            // The entries are guarded pointers, which turn null if a button is destroyed before
            // the list is cleared.
            if (button != nullptr) {
                button->setEnabled(enabled);
            }
        }
    }

    // Turns the suggestion into absolute file paths and an album name, asks the store for the
    // preview and closes the sheet. It places no photos itself.
    void reviewSuggestion(std::size_t index)
    {
        // Covers a click from an old card that arrives after the list has become shorter.
        if (index >= m_suggestions.size()) {
            return;
        }
        // A copy, since a store signal emitted during previewPlacement() could reach
        // rebuildIfChanged() and replace the vector that a reference would point into.
        const PlacementSuggestion suggestion = m_suggestions[index];
        const std::optional<std::filesystem::path> inbox = m_store.stagingRoot();
        if (!inbox) {
            return; // the inbox folder was forgotten while the sheet was open: nothing to place
        }
        std::vector<std::filesystem::path> files;
        for (const PhotoAsset& photo : suggestion.photos) {
            // The photos carry paths relative to the inbox, while the preview is given full ones:
            // "/fotos/buzon" and "a/b.jpg" give "/fotos/buzon/a/b.jpg".
            files.push_back(*inbox / photo.relativePath);
        }
        // The same choice as in makeCard(), so the preview gets the album name the card was
        // showing.
        const auto typed = m_names.find(suggestion.id());
        const std::string album = typed != m_names.end() ? typed->second : suggestion.groupName;
        // The guard is taken before the store call. If the sheet, and this view with it, is
        // destroyed during that call, the local pointer turns null and no member is touched
        // afterwards.
        QPointer<SheetFrame> sheet(&m_sheet);
        m_store.previewPlacement(files, suggestion.date, suggestion.precision, album);
        if (sheet) {
            sheet->accept();
        }
    }

    // The view owns none of these three objects; the sheet is also its parent when it is
    // constructed.
    PhotoStore& m_store;
    FeatureLibrary& m_features;
    SheetFrame& m_sheet;
    QVBoxLayout* m_cards;
    std::vector<PlacementSuggestion> m_suggestions;
    // The texts of the cards now on screen, compared in rebuildIfChanged() to decide whether to
    // make new ones.
    std::vector<std::string> m_shape;
    // False until the first build, which tells "nothing built yet" from "built with no
    // suggestions".
    bool m_built = false;
    std::map<std::string, std::string> m_names; // typed album names by suggestion key
    std::vector<QPointer<QAbstractButton>> m_buttons;
};

} // namespace

// Puts the sheet together from top to bottom, connects its parts, fills in the footer and presents
// it. The returned pointer should be guarded by a caller that keeps it, because the sheet deletes
// itself on closing.
SheetFrame* openLearnedInbox(QWidget* parent, PhotoStore& store, FeatureLibrary& features)
{
    auto* sheet = new SheetFrame(parent, 650, 500);
    sheet->setObjectName("learned-inbox");
    auto* backdrop = new UlvaraBackdrop(sheet);
    backdrop->setGeometry(0, 0, 650, 500);
    // The backdrop is a plain child outside the column layout, so it needs its own geometry, equal
    // to the sheet's size, and must lie beneath its siblings.
    backdrop->lower();
    QVBoxLayout* column = sheet->column();
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    auto* title = new UlvaraLabel(QStringLiteral("Tu manera de organizar"), uiFont(24, QFont::DemiBold),
                                  UlvaraPalette::ink, sheet);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* close = new UlvaraButton(QStringLiteral("Cerrar"), {false, false}, sheet);
    close->setObjectName("sheet-close");
    QObject::connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(header);
    sheet->setWindowTitle(title->text());

    auto* learn = new QCheckBox(QStringLiteral("Aprender de los movimientos que confirmo"), sheet);
    learn->setObjectName("learned-switch");
    learn->setFont(uiFont(kBodySize));
    // Set before the handler is connected, so showing the stored value does not write it back.
    learn->setChecked(features.learning().enabled);
    QObject::connect(learn, &QCheckBox::toggled, sheet, [&features](bool enabled) {
        // The whole record is copied and only the flag changed, so turning learning off keeps the
        // remembered placements.
        InboxLearning learning = features.learning();
        learning.enabled = enabled;
        features.setLearning(std::move(learning));
        features.save();
    });
    column->addWidget(learn);
    auto* explanation = new UlvaraLabel(
        QStringLiteral("Recuerda los destinos que elegiste para cada carpeta. Cada sugerencia explica "
                       "su origen y abre una vista previa antes de mover o cambiar fechas."),
        uiFont(kCalloutSize), UlvaraPalette::inkMuted, sheet);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto* scroll = new QScrollArea(sheet);
    scroll->setObjectName("learned-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // The view follows the viewport's width, which lets the wrapped texts and shortened names fit
    // with the horizontal scroll bar turned off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // setWidget() hands the view over to the scroll area, which deletes it together with the
    // sheet.
    scroll->setWidget(new LearnedInboxView(store, features, *sheet));
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    auto* count = new UlvaraLabel(QString(), uiFont(kCaptionSize), UlvaraPalette::inkMuted, sheet);
    count->setObjectName("learned-count");
    footer->addWidget(count, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    auto* forget = new UlvaraButton(QStringLiteral("Olvidar preferencias"), {false, true}, sheet);
    forget->setObjectName("learned-forget");
    QObject::connect(forget, &QAbstractButton::clicked, sheet, [&features] {
        // Empties the placements but carries over the current switch value: forgetting does not
        // turn learning on or off.
        features.setLearning(InboxLearning{features.learning().enabled, {}});
        features.save();
    });
    footer->addWidget(forget, 0, Qt::AlignVCenter);
    column->addLayout(footer);
    // The widgets are captured as pointers and the library by reference. Using the sheet as the
    // connection's context ends the connection when the sheet goes, so the handler is not called
    // with dead widgets.
    const auto refreshFooter = [count, forget, learn, &features] {
        const std::size_t placements = features.learning().placements.size();
        count->setText(qtext(learnedFooterText(placements)));
        forget->setEnabled(placements > 0);
        // Without the blocker, setChecked() with a different value would emit toggled, and its
        // handler would set and save the learning again from within its own change notice.
        const QSignalBlocker quiet(learn);
        learn->setChecked(features.learning().enabled);
    };
    QObject::connect(&features, &FeatureLibrary::learningChanged, sheet, refreshFooter);
    // The first fill comes before present(), so the sheet opens with the right count and button
    // state.
    refreshFooter();
    sheet->present();
    return sheet;
}

} // namespace ulv
