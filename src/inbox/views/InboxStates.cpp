/*
 * Builds the widgets shown where the inbox has no photos to list. The status view is driven by
 * content values: show() compares the new value with the one on display, and on a difference
 * empties its column and fills it again. A click on the button goes to act(), which reads the
 * action from the stored content and calls the store. The folder prompt is static and keeps no
 * state.
 */
#include "inbox/views/InboxStates.h"

#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSpinner.h"
#include "inbox/views/InboxPieces.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

// Compares the fields that show() draws and act() obeys. A field added to the content and used by
// either has to be compared here too, or a change in it alone would leave the old widgets up.
bool sameContent(const EmptyStateContent& a, const EmptyStateContent& b)
{
    return a.lines == b.lines && a.titled == b.titled && a.spinner == b.spinner &&
           a.buttonTitle == b.buttonTitle && a.action == b.action;
}

} // namespace

InboxEmptyStateView::InboxEmptyStateView(PhotoStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_column(new QVBoxLayout(this))
{
    setObjectName("inbox-empty-state");
    m_column->setContentsMargins(8, 8, 8, 8);
}

void InboxEmptyStateView::show(const EmptyStateContent& content)
{
    // m_shown covers the first call: content equal to the default-constructed m_content would
    // otherwise count as already shown, and nothing would be built.
    if (m_shown && sameContent(content, m_content)) {
        return;
    }
    m_shown = true;
    m_content = content;
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so a button whose click led to this call outlives
            // the delivery of its own signal.
            widget->deleteLater();
        }
        // The spinner row is a nested layout whose widgets are children of this view, not of the
        // row. Deleting the row alone would leave them on screen, so they are taken out one by
        // one.
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* inner = row->takeAt(0)) {
                if (inner->widget() != nullptr) {
                    inner->widget()->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
    // The old button is on its way to deletion; button() stays null unless the new content has a
    // button title.
    m_button = nullptr;
    m_column->setSpacing(content.titled && content.buttonTitle.empty() ? 6 : 8);

    for (std::size_t index = 0; index < content.lines.size(); ++index) {
        const bool title = index == 0 && content.titled;
        auto* line = new UlvaraLabel(QString::fromStdString(content.lines[index]),
                                     uiFont(kCaptionSize, title ? QFont::Medium : QFont::Normal),
                                     UlvaraPalette::inkMuted, this);
        line->setWordWrap(true);
        line->setObjectName(QStringLiteral("inbox-empty-line-%1").arg(index));
        // Only the first line shares its row with the spinner; later lines start at the column's
        // left edge.
        if (index == 0 && content.spinner) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(new UlvaraSpinner(16, this), 0, Qt::AlignVCenter);
            row->addWidget(line, 1);
            m_column->addLayout(row);
        } else {
            m_column->addWidget(line);
        }
    }
    if (!content.buttonTitle.empty()) {
        m_button = new UlvaraButton(QString::fromStdString(content.buttonTitle), {false, true}, this);
        m_button->setObjectName("inbox-empty-action");
        connect(m_button, &QAbstractButton::clicked, this, &InboxEmptyStateView::act);
        m_column->addWidget(m_button, 0, Qt::AlignLeft);
    }
    // The lines take the whole width, so that they wrap where the height given to this view was
    // measured (a line aligned to the left wraps at a width of its own, and runs out of its room);
    // what is left over stays below them.
    m_column->addStretch(1);
    updateGeometry();
}

void InboxEmptyStateView::act()
{
    switch (m_content.action) {
    case EmptyStateAction::none:
        break;
    case EmptyStateAction::chooseFolder:
        m_store.chooseInboxFolder();
        break;
    case EmptyStateAction::resumeReading:
        // The folder is read at the moment of the click, so with no folder chosen by then the
        // click does nothing.
        if (const std::optional<std::filesystem::path> folder = m_store.stagingRoot()) {
            m_store.startStagingScan(*folder);
        }
        break;
    }
}

InboxFolderPrompt::InboxFolderPrompt(QWidget* parent) : QWidget(parent)
{
    setObjectName("inbox-folder-prompt");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 0, 20, 0);
    outer->setSpacing(15);
    // This stretch and the one at the end share the spare width equally, which keeps the tile and
    // texts centred.
    outer->addStretch(1);
    outer->addWidget(new SymbolTile("tray.and.arrow.down", 52, 25, 16, 0.055, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(new UlvaraLabel(QStringLiteral("Dale un lugar a tus recuerdos."),
                                      uiFont(18, QFont::DemiBold), UlvaraPalette::ink, this));
    column->addWidget(
        new UlvaraLabel(QStringLiteral("Elige una carpeta para empezar tu buzón de fotografías."), uiFont(11),
                        UlvaraPalette::inkMuted, this));
    outer->addLayout(column);
    outer->addStretch(1);
}

} // namespace ulv
