/*
 * Shows the gallery of photo books and swaps it for the editor of the book being worked on. The
 * library's book list is the one source for both: the cards read it afresh on each call, and the
 * id in m_editing says which book, if any, is open. Creating, opening and closing a book set that
 * state first and then call showCurrent, which looks the id up and builds either the editor or the
 * gallery. A change in the list redraws the gallery, but leaves an open editor alone while its
 * book is still there.
 */
#include "books/views/PhotoBooksView.h"

#include "books/BookEditing.h"
#include "books/BookLooks.h"
#include "books/views/BookChooser.h"
#include "design/SectionedGrid.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "screens/ScreenRegistry.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ulv::books {

using design::GridItem;

// The book cards of the gallery: a drawn cover turned slightly away, the title and the counts.
class BookCards : public design::SectionedGridModel, public design::SectionedGridDelegate
{
public:
    BookCards(design::SectionedGrid& grid, FeatureLibrary& features) : m_grid(grid), m_features(features) {}

    // Gives null for an index outside the list, which both painting and clicking rely on. The
    // pointer leads into the library's list, so use it before the list can change.
    const PhotoBookProject* bookAt(GridItem item) const
    {
        const auto& books = m_features.books();
        return item.item >= 0 && item.item < static_cast<int>(books.size())
                   ? &books[static_cast<std::size_t>(item.item)]
                   : nullptr;
    }

    int sectionCount() const override { return 1; }
    int itemCount(int) const override { return static_cast<int>(m_features.books().size()); }
    // The parts paintCell stacks from top to bottom: margin, cover, gap, title, gap, caption,
    // margin, 327 in all. Change the two together, or the caption is cut off or leaves a hole.
    int cellHeight(int) const override { return 12 + 245 + 10 + 22 + 10 + 16 + 12; }

    void paintCell(QPainter& painter, const QRect& rect, GridItem item,
                   const design::CellState& state) override
    {
        const PhotoBookProject* book = bookAt(item);
        if (!book) {
            return;
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        if (state.hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(design::UlvaraPalette::panel.resolve(&m_grid));
            painter.drawRoundedRect(QRectF(rect), 14, 14);
        }
        const QRectF coverRect(rect.left() + 12, rect.top() + 12, rect.width() - 24, 245);
        // Turned -7 degrees about the vertical axis through its centre.
        QTransform turn;
        // The calls apply to points in reverse: the last one moves the cover's centre to the
        // origin, the rotation turns it there and this one moves it back. Rotating without them
        // would swing the cover about the cell's origin.
        turn.translate(coverRect.center().x(), coverRect.center().y());
        turn.rotate(-7, Qt::YAxis);
        turn.translate(-coverRect.center().x(), -coverRect.center().y());
        painter.save();
        // Added to the painter's transform so that any offset already set for the cell survives.
        painter.setTransform(turn, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 20));
        // Painted before the cover and under the same turn, so only the shifted edge shows and it
        // leans along with the cover.
        painter.drawRoundedRect(coverRect.translated(5, 8), 12, 12);
        painter.setBrush(coverColor(book->bookTemplate));
        painter.drawRoundedRect(coverRect, 12, 12);
        // A darker strip near the left edge suggests the spine's fold.
        painter.fillRect(QRectF(coverRect.left() + 8, coverRect.top(), 8, coverRect.height()),
                         QColor(0, 0, 0, 31));
        const QRectF inner = coverRect.adjusted(25, 25, -25, -25);
        design::drawSymbol(painter, "book.closed",
                           QRectF(inner.center().x() - 18, inner.center().y() - 40, 36, 36), 36, Qt::white);
        painter.setPen(Qt::white);
        painter.setFont(design::uiFont(20, QFont::Medium));
        // Starts 8 below the centre and ends at the inner bottom: the inner area is 245 - 50 = 195
        // high, which leaves 97.5 - 8 = 89.5 for the wrapped title. The symbol ends 4 above the
        // centre, so they stay 12 apart.
        painter.drawText(QRectF(inner.left(), inner.center().y() + 8, inner.width(), inner.height() / 2 - 8),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromStdString(book->title));
        // Ends the turn, so that the title and caption below the cover are drawn straight.
        painter.restore();
        painter.setPen(design::UlvaraPalette::ink.resolve(&m_grid));
        painter.setFont(design::uiFont(design::kBodySize, QFont::DemiBold));
        const QRectF titleRect(rect.left() + 12, coverRect.bottom() + 10, rect.width() - 24, 22);
        // The metrics are those of the font set just above, so the font has to be chosen before
        // the title is shortened.
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(QString::fromStdString(book->title), Qt::ElideRight,
                                                          static_cast<int>(titleRect.width())));
        painter.setPen(design::UlvaraPalette::inkMuted.resolve(&m_grid));
        painter.setFont(design::uiFont(design::kCaptionSize));
        painter.drawText(QRectF(rect.left() + 12, titleRect.bottom() + 10, rect.width() - 24, 16),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(cardCaption(*book)));
        painter.restore();
    }

private:
    design::SectionedGrid& m_grid;
    FeatureLibrary& m_features;
};

PhotoBooksView::PhotoBooksView(PhotoStore& store, FeatureLibrary& features, PdfDestinationChooser chooser,
                               QWidget* parent)
    : QWidget(parent), m_store(store), m_features(features), m_chooser(std::move(chooser))
{
    setObjectName(QStringLiteral("fotolibros"));
    m_stack = new QStackedLayout(this);

    m_grid = new design::SectionedGrid;
    m_grid->setObjectName(QStringLiteral("galeriaDeLibros"));
    m_grid->setMetrics(adaptiveGrid(220, 352, 22, QMargins(26, 26, 26, 26)));
    m_cards = std::make_unique<BookCards>(*m_grid, features);
    // One object serves as both model and delegate. It is handed over as a plain pointer and stays
    // owned by m_cards, which is why the destructor has to mind the order.
    m_grid->setSource(m_cards.get(), m_cards.get());

    // Header: the screen's two lines beside "Crear fotolibro", then the empty state.
    auto* headline = new design::UlvaraLabel(QStringLiteral("Historias que puedes hojear."),
                                             design::uiFont(30, QFont::DemiBold));
    auto* tagline =
        new design::UlvaraLabel(QStringLiteral("Fotolibros 3D · plantillas · páginas animadas · PDF"),
                                design::uiFont(design::kBodySize), design::UlvaraPalette::inkMuted);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(headline);
    texts->addWidget(tagline);
    auto* header = new QHBoxLayout;
    header->addLayout(texts);
    header->addStretch(1);
    auto* create = new design::UlvaraButton(QStringLiteral("Crear fotolibro"), {true, false});
    create->setObjectName(QStringLiteral("crearFotolibro"));
    create->setSymbol("plus");
    connect(create, &QPushButton::clicked, this, &PhotoBooksView::createPhotoBook);
    header->addWidget(create);
    auto* top = new QWidget;
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(22);
    topColumn->addLayout(header);
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("primerFotolibro"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    auto* symbol = new QLabel;
    symbol->setPixmap(design::symbolPixmap("book.closed", 40, design::UlvaraPalette::inkMuted.resolve(this)));
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(
        new design::UlvaraLabel(QStringLiteral("Tu primer fotolibro"), design::uiFont(17, QFont::DemiBold)),
        0, Qt::AlignHCenter);
    auto* description = new design::UlvaraLabel(
        QStringLiteral("Elige una plantilla, añade tus fotos y abre el libro para recorrer sus páginas."),
        design::uiFont(design::kBodySize), design::UlvaraPalette::inkMuted);
    description->setAlignment(Qt::AlignHCenter);
    description->setWordWrap(true);
    emptyColumn->addWidget(description);
    topColumn->addWidget(m_empty);
    m_grid->setTopWidget(top);
    connect(m_grid, &design::SectionedGrid::itemClicked, this, [this](GridItem item, bool, QPoint) {
        // A click on an index that no longer has a book is ignored.
        if (const PhotoBookProject* book = m_cards->bookAt(item)) {
            openBook(book->id);
        }
    });
    m_stack->addWidget(m_grid);
    connect(&m_features, &FeatureLibrary::booksChanged, this, [this] {
        // The editor's own changes keep it; a list without its book (another library) closes it.
        const auto& books = m_features.books();
        // Compared by id, since edits can change everything else about the book and its place in
        // the list.
        const bool editedBookGone =
            m_editor && std::none_of(books.begin(), books.end(), [&](const PhotoBookProject& book) {
                return book.id == m_editor->project().id;
            });
        // With no editor open this refreshes the cards. While one is open the gallery is left as
        // it was, and showCurrent reloads it on closing.
        if (!m_editor || editedBookGone) {
            showCurrent();
        }
    });
    showCurrent();
}

// Members are destroyed before QWidget deletes its children, so m_cards would go first and leave
// the grid with dangling pointers. Deleting the grid here also takes it off its parent, so it is
// not deleted twice.
PhotoBooksView::~PhotoBooksView()
{
    // The grid paints from the cards until it goes.
    delete m_grid;
}

void PhotoBooksView::createPhotoBook()
{
    PhotoBookProject book = newBookFromSelection(m_store);
    // The list is copied, extended and handed back whole, so the library learns of the change
    // through setBooks.
    std::vector<PhotoBookProject> books = m_features.books();
    books.push_back(book);
    m_features.setBooks(std::move(books));
    saveBooks(m_features);
    // The book must be in the library by now: showCurrent searches the list for the id and falls
    // back to the gallery if it isn't found.
    openBook(book.id);
}

void PhotoBooksView::openBook(const Uuid& id)
{
    // Stored before anything else runs, as the reference may point into the library's own list.
    m_editing = id;
    showCurrent();
}

// Runs as the editor's close callback, so the editor is still alive and may be further up the call
// stack.
void PhotoBooksView::closeEditor()
{
    saveBooks(m_features);
    // Has to precede showCurrent, which would otherwise find the book again and open a fresh
    // editor for it.
    m_editing.reset();
    showCurrent();
}

void PhotoBooksView::showCurrent()
{
    const auto& books = m_features.books();
    // The id is read only when there is one; otherwise the search is skipped and the result means
    // the gallery.
    const auto found = m_editing
                           ? std::find_if(books.begin(), books.end(),
                                          [&](const PhotoBookProject& book) { return book.id == *m_editing; })
                           : books.end();
    if (m_editor) {
        m_stack->removeWidget(m_editor);
        // Deferred to the event loop because the call may come from inside the editor, through its
        // close callback; deleting it at once would destroy an object whose code is still running.
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    if (found != books.end()) {
        // Each call builds a new editor, even for the same book, so the page position and preview
        // of the previous one are not carried over.
        m_editor = new BookEditor(m_store, m_features, *found, m_chooser, [this] { closeEditor(); });
        m_stack->addWidget(m_editor);
        m_stack->setCurrentWidget(m_editor);
        return;
    }
    // The invitation to make a first book appears only while the list is empty; the header with
    // its button stays either way.
    m_empty->setVisible(books.empty());
    m_grid->reload();
    m_stack->setCurrentWidget(m_grid);
}

void registerBooksScreens(screens::ScreenRegistry& screens)
{
    // Registers a factory, not a view: the store, library and parent arrive with each call, and
    // each view gets its own destination chooser.
    screens.set(
        screens::ScreenKind::books, [](const screens::ScreenContext& context, QWidget* parent) -> QWidget* {
            return new PhotoBooksView(context.store, context.features, dialogPdfDestinationChooser(), parent);
        });
}

} // namespace ulv::books
