#include "inbox/views/ChangeHistorySheet.h"

#include "design/CloseGuard.h"
#include "design/Hairline.h"
#include "design/SheetFrame.h"
#include "design/SheetParts.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "inbox/SheetTexts.h"
#include "inbox/views/InboxPieces.h"
#include "screens/ScreenRegistry.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <vector>

namespace ulv {

using namespace design;

namespace {

// The list of journals; rebuilt when the store publishes the history.
class JournalList : public QWidget
{
public:
    JournalList(PhotoStore& store, QWidget* parent)
        : QWidget(parent), m_store(store), m_column(new QVBoxLayout(this))
    {
        setObjectName("history-list");
        m_column->setContentsMargins(0, 0, 12, 0);
        m_column->setSpacing(14);
        m_column->setAlignment(Qt::AlignTop);
        connect(&store, &PhotoStore::changeHistoryChanged, this, &JournalList::rebuild);
        for (const auto signal :
             {&PhotoStore::organizingChanged, &PhotoStore::loadingStagingChanged, &PhotoStore::demoChanged}) {
            connect(&store, signal, this, &JournalList::refreshButtons);
        }
        rebuild();
    }

private:
    void rebuild()
    {
        while (QLayoutItem* item = m_column->takeAt(0)) {
            if (item->widget() != nullptr) {
                // Out of sight at once: it would stay under the new rows until it goes.
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            delete item;
        }
        m_buttons.clear();
        const std::vector<ChangeJournal>& journals = m_store.changeHistory();
        if (journals.empty()) {
            auto* empty = new UlvaraLabel(QStringLiteral("Los movimientos confirmados aparecerán aquí."),
                                          uiFont(kBodySize), UlvaraPalette::inkMuted, this);
            empty->setObjectName("history-empty");
            empty->setContentsMargins(8, 8, 8, 8);
            m_column->addWidget(empty);
            return;
        }
        for (std::size_t index = 0; index < journals.size(); ++index) {
            m_column->addWidget(makeRow(journals[index], index));
        }
        refreshButtons();
    }

    QWidget* makeRow(const ChangeJournal& journal, std::size_t index)
    {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("history-row-%1").arg(index));
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(7);
        auto* head = new QHBoxLayout;
        auto* label = new UlvaraLabel(qtext(journal.label()), uiFont(kBodySize, QFont::Medium),
                                      UlvaraPalette::ink, row);
        label->setObjectName("history-label");
        head->addWidget(label, 0, Qt::AlignVCenter);
        head->addStretch(1);
        const JournalBadge badge = journalBadge(journal.state);
        auto* state = new UlvaraLabel(qtext(badge.text), uiFont(kBodySize),
                                      badge.accent ? UlvaraPalette::accent : UlvaraPalette::inkMuted, row);
        state->setObjectName("history-state");
        head->addWidget(state, 0, Qt::AlignVCenter);
        lines->addLayout(head);
        for (const std::string& record : recordPreviewLines(journal)) {
            auto* line = new UlvaraLabel(qtext(record), uiFont(10), UlvaraPalette::inkMuted, row);
            line->setObjectName("history-record");
            line->setElideMode(Qt::ElideMiddle);
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            lines->addWidget(line);
        }
        if (const std::optional<std::string> more = remainderText(journal)) {
            auto* line = new UlvaraLabel(qtext(*more), uiFont(kCaptionSize), UlvaraPalette::ink, row);
            line->setObjectName("history-more");
            lines->addWidget(line);
        }
        if (restoreOffered(journal)) {
            auto* restore = new UlvaraButton(QStringLiteral("Restaurar esta operación"), {false, true}, row);
            restore->setObjectName("history-restore");
            connect(restore, &QAbstractButton::clicked, this, [this, journal] { confirmRestore(journal); });
            lines->addWidget(restore, 0, Qt::AlignLeft);
            m_buttons.push_back(restore);
        }
        lines->addWidget(new Hairline(1, 1, row));
        return row;
    }

    void refreshButtons()
    {
        const bool enabled = !m_store.organizing() && !m_store.loadingStaging() && !m_store.demo();
        for (UlvaraButton* button : m_buttons) {
            if (button != nullptr) {
                button->setEnabled(enabled);
            }
        }
    }

    void confirmRestore(const ChangeJournal& journal)
    {
        ulv::confirmRestore(
            window(), QStringLiteral("Restaurar esta operación"),
            QStringLiteral("Se verificarán los respaldos y los archivos actuales. Los archivos "
                           "modificados externamente se conservarán sin sobrescribirlos."),
            QStringLiteral("history-restore-alert"),
            [store = &m_store, journal] { store->restoreOperation(journal); });
    }

    PhotoStore& m_store;
    QVBoxLayout* m_column;
    std::vector<QPointer<UlvaraButton>> m_buttons;
};

} // namespace

void fillChangeHistory(PhotoStore& store, SheetFrame& sheet)
{
    sheet.setObjectName("change-history");
    QVBoxLayout* column = sheet.column();
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(15);
    UlvaraButton* close = addSheetHeader(sheet, QStringLiteral("Historial de movimientos"), 26);
    auto* explanation = new UlvaraLabel(
        QStringLiteral(
            "Restaura una operación independiente sin perder los demás movimientos ni tus ajustes "
            "actuales. Si otra operación afecta los mismos archivos, se indicará cuál restaurar primero."),
        uiFont(kCaptionSize), UlvaraPalette::inkMuted, &sheet);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto* scroll = new QScrollArea(&sheet);
    scroll->setObjectName("history-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new JournalList(store, scroll);
    list->setAutoFillBackground(false);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    const auto refreshClose = [close, &store] { close->setEnabled(!store.organizing()); };
    QObject::connect(&store, &PhotoStore::organizingChanged, close, refreshClose);
    refreshClose();
    refuseCloseWhileBusy(sheet, [&store] { return store.organizing(); });
    store.reloadHistory();
}

void fillChangeHistorySheet(const screens::SheetContext& context, SheetFrame& sheet)
{
    fillChangeHistory(context.store, sheet);
}

} // namespace ulv
