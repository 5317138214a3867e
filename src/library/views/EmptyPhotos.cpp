/*
 * Builds the placeholder as a centred column of symbol, title, hint and folder button, and keeps
 * its two texts in step with the store. The constructor lays the widgets out once; after that only
 * `refresh` changes anything, and it reads the state from the store each time instead of keeping a
 * copy. The button only asks the store for a folder, and new texts come back through the store's
 * signals.
 */
#include "library/views/EmptyPhotos.h"

#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraSymbol.h"
#include "library/LibraryGrouping.h"
#include "library/views/LibraryPainting.h"
#include "store/PhotoStore.h"

#include <QVBoxLayout>

namespace ulv {

using namespace design;

EmptyPhotos::EmptyPhotos(PhotoStore& store, QWidget* parent)
    : QWidget(parent), m_store(store),
      m_title(new UlvaraLabel(QString(), uiFont(26), UlvaraPalette::ink, this)),
      m_hint(new UlvaraLabel(QString(), uiFont(kBodySize), UlvaraPalette::inkMuted, this))
{
    setObjectName("emptyPhotos");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(15);
    column->addStretch();
    column->addWidget(new UlvaraSymbol("photo.stack", 42, UlvaraPalette::accent, QSize(42, 42), this), 0,
                      Qt::AlignHCenter);
    m_title->setObjectName("emptyPhotosTitle");
    m_hint->setObjectName("emptyPhotosHint");
    m_hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addWidget(m_hint, 0, Qt::AlignHCenter);
    auto* choose = new UlvaraButton(QStringLiteral("Elegir carpeta…"), UlvaraButtonStyle{true, false}, this);
    choose->setObjectName("emptyPhotosChooseFolder");
    connect(choose, &QAbstractButton::clicked, this, [this] { m_store.chooseLibraryFolder(); });
    column->addWidget(choose, 0, Qt::AlignHCenter);
    column->addStretch();
    // These are the three values `refresh` reads. The loop works because the signals share one
    // member-pointer type, so a signal with other parameters would need its own connect.
    for (const auto signal :
         {&PhotoStore::queryChanged, &PhotoStore::openingLibraryChanged, &PhotoStore::scanningChanged}) {
        connect(&store, signal, this, &EmptyPhotos::refresh);
    }
    // The signals report later changes only; without this call the title and hint would stay blank
    // until the first one.
    refresh();
}

// A typed search takes precedence over the reading state: with "mar" in the query during a scan,
// the first test fails and the search texts appear at once.
void EmptyPhotos::refresh()
{
    // An empty list while the folder is still being read says nothing yet about the library.
    if (m_store.query().empty() && (m_store.openingLibrary() || m_store.scanning())) {
        m_title->setText(QStringLiteral("Leyendo tu carpeta…"));
        m_hint->setText(QStringLiteral("Tus fotos aparecerán aquí conforme se lean."));
        return;
    }
    const EmptyPhotosTexts texts = emptyPhotosTexts(m_store.query());
    m_title->setText(qtext(texts.title));
    m_hint->setText(qtext(texts.hint));
}

} // namespace ulv
