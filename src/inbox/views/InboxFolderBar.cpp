/*
 * Shows the state of the inbox browser in one row and passes the user's choices on. The folder
 * text and the visibility of the restore button follow the store through refresh(), which five
 * store signals trigger, while the level picker follows the browser model through a signal of its
 * own. The bar caches none of these values: refresh() reads the store again each time. Restoring
 * goes through a confirmation first.
 */
#include "inbox/views/InboxFolderBar.h"

#include "design/LinkButton.h"
#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSymbol.h"
#include "inbox/InboxBrowserModel.h"
#include "inbox/InboxTexts.h"
#include "inbox/SheetTexts.h"
#include "inbox/views/InboxPieces.h"
#include "store/PhotoStore.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>

namespace ulv {

using namespace design;

InboxFolderBar::InboxFolderBar(InboxBrowserModel& model, QWidget* parent)
    : QWidget(parent), m_model(model),
      m_folder(new UlvaraLabel(QString(), uiFont(10), UlvaraPalette::inkMuted, this)),
      m_level(new QComboBox(this))
{
    setObjectName("inbox-folder-bar");
    setFixedHeight(35);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(8);
    row->addWidget(new UlvaraSymbol("folder", 12, UlvaraPalette::inkMuted, QSize(14, 14), this), 0,
                   Qt::AlignVCenter);
    m_folder->setObjectName("inbox-folder-text");
    m_folder->setElideMode(Qt::ElideMiddle);
    // An ignored width lets the label shrink below its text, so a long path is elided in the space
    // left over instead of widening the bar.
    m_folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(m_folder, 1, Qt::AlignVCenter);

    m_level->setObjectName("inbox-group-level");
    m_level->setAccessibleName(QStringLiteral("Ver por"));
    m_level->setToolTip(QStringLiteral("Ver por"));
    // The index of a name is the level handed to the model, from 0 for "Año" to 3 for "Día", so
    // this order has to agree with virtualLevel().
    m_level->addItems(
        {QStringLiteral("Año"), QStringLiteral("Mes"), QStringLiteral("Semana"), QStringLiteral("Día")});
    m_level->setFixedWidth(105);
    m_level->setFont(uiFont(10));
    m_level->setCurrentIndex(m_model.virtualLevel());
    // activated fires for a choice made by the user but not for setCurrentIndex, so following the
    // model in the next connection does not send the level back to it.
    connect(m_level, &QComboBox::activated, this, [this](int index) { m_model.setVirtualLevel(index); });
    connect(&m_model, &InboxBrowserModel::virtualLevelChanged, this,
            [this] { m_level->setCurrentIndex(m_model.virtualLevel()); });
    row->addWidget(m_level, 0, Qt::AlignVCenter);

    m_restore = new LinkButton(QStringLiteral("Restaurar"), uiFont(10), this, LinkFeedback::dimWhilePressed);
    m_restore->setObjectName("inbox-restore-last");
    m_restore->setToolTip(QStringLiteral("Restaurar último cambio"));
    connect(m_restore, &QAbstractButton::clicked, this, &InboxFolderBar::confirmRestoreLastChange);
    row->addWidget(m_restore, 0, Qt::AlignVCenter);

    m_history = new LinkButton(QStringLiteral("Historial"), uiFont(10), this, LinkFeedback::dimWhilePressed,
                               "clock.arrow.circlepath");
    m_history->setObjectName("inbox-history");
    // The bar opens no history itself; it only sets the store's flag.
    connect(m_history, &QAbstractButton::clicked, this, [this] { m_model.store().setShowingHistory(true); });
    row->addWidget(m_history, 0, Qt::AlignVCenter);

    row->addWidget(
        new UlvaraLabel(QStringLiteral("Tu carpeta: Año / Mes"), uiFont(10), UlvaraPalette::accent, this), 0,
        Qt::AlignVCenter);

    PhotoStore& store = m_model.store();
    // The list compiles only while these signals share one signature; one with other parameters
    // needs its own connect.
    for (const auto signal :
         {&PhotoStore::inboxModeChanged, &PhotoStore::stagingRootChanged, &PhotoStore::lastChangeChanged,
          &PhotoStore::demoChanged, &PhotoStore::catalogChanged}) {
        connect(&store, signal, this, &InboxFolderBar::refresh);
    }
    // Comes last because refresh() uses m_restore, which is created in this body and not in the
    // initialiser list.
    refresh();
}

void InboxFolderBar::refresh()
{
    const PhotoStore& store = m_model.store();
    m_folder->setText(QString::fromStdString(
        folderBarText(store.inboxMode(), store.stagingRoot(), store.root(), QDir::homePath().toStdString())));
    // The presence test must stay first, since the second operand dereferences the optional.
    m_restore->setVisible(store.lastChange() && restoreOffered(*store.lastChange()));
}

void InboxFolderBar::confirmRestoreLastChange()
{
    confirmRestore(this, QStringLiteral("Restaurar archivos y fechas anteriores"),
                   QStringLiteral("Se verificarán los respaldos y se recuperarán las rutas anteriores. Si un "
                                  "archivo cambió después, se conservará sin sobrescribirlo."),
                   QStringLiteral("inbox-restore-alert"), [this] {
                       // The last change as it is when the button is pressed.
                       PhotoStore& store = m_model.store();
                       // Takes a copy, so the journal stays valid if the store replaces its last
                       // change during the restore. If there is none any more, nothing happens.
                       if (const std::optional<ChangeJournal> last = store.lastChange()) {
                           store.restoreOperation(*last);
                       }
                   });
}

void InboxFolderBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), UlvaraPalette::surface.resolve(this, 0.55));
}

} // namespace ulv
