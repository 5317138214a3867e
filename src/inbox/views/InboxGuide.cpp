/*
 * Builds and paints the guide card and the period legend. The card's content is fixed when it is
 * built, and its button does no more than report the dismissal to the store. The legend starts
 * with empty labels, and refresh() fills them from the model and its store: the scope (inbox or
 * period), the selected period, the filtered photos and the selection. The legend connects to no
 * signals here, so whoever owns it calls refresh() after a change. Both widgets keep references,
 * so the store and the model must outlive them.
 */
#include "inbox/views/InboxGuide.h"

#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraBadge.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "inbox/InboxBrowserModel.h"
#include "inbox/InboxTexts.h"
#include "inbox/views/InboxPieces.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

// The legend's swatch: the magenta frame in small.
class FrameSwatch : public QWidget
{
public:
    explicit FrameSwatch(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        strokeRoundedRectInside(painter, QRectF(rect()), 3, UlvaraPalette::accent.resolve(this), 2);
    }
};

} // namespace

// Lays out a row of tile, text column and button. The column alone has a stretch factor, so it
// takes the spare width while the tile and the button keep theirs, centred vertically.
InboxGuideCard::InboxGuideCard(PhotoStore& store, QWidget* parent) : QWidget(parent)
{
    setObjectName("inbox-guide");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 11, 11, 11);
    row->setSpacing(12);
    row->addWidget(new SymbolTile("tray.and.arrow.down.fill", 37, 19, 11, 0.08, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(new UlvaraLabel(QStringLiteral("Un buzón para tus recuerdos"),
                                      uiFont(12, QFont::DemiBold), UlvaraPalette::ink, this));
    auto* explanation = new UlvaraLabel(
        QStringLiteral(
            "Arrastra tus fotos a una fecha o usa Automático. Al confirmar salen del buzón. Selecciona "
            "un periodo para ver sus fotos con marco magenta."),
        uiFont(10), UlvaraPalette::inkMuted, this);
    // Without wrapping, the whole explanation would be one line and would force the card to that
    // width.
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    row->addLayout(column, 1);
    auto* understood = new UlvaraButton(QStringLiteral("Entendido"), {false, true}, this);
    understood->setObjectName("inbox-guide-dismiss");
    // The card does not hide itself: the click changes the store, and showing or removing the card
    // is left to whoever listens to it. With the card as context object, the connection ends when
    // the card is destroyed.
    connect(understood, &QAbstractButton::clicked, this, [&store] { store.dismissInboxGuide(); });
    row->addWidget(understood, 0, Qt::AlignVCenter);
}

void InboxGuideCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(rect());
    // Both colours are resolved against the widget at each paint instead of being kept in a
    // member.
    fillRoundedRect(painter, card, 14, UlvaraPalette::accent.resolve(this, 0.035));
    strokeRoundedRectInside(painter, card, 14, UlvaraPalette::accent.resolve(this, 0.1), 0.7);
}

// The labels are created empty, since the refresh() at the end of the body gives them their text
// and visibility. The badge is created in the body, and it must exist before that call, which sets
// its title.
PeriodLegend::PeriodLegend(InboxBrowserModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_swatch(new FrameSwatch(this)),
      m_hint(new UlvaraLabel(QString(), uiFont(11), UlvaraPalette::inkMuted, this)),
      m_title(new UlvaraLabel(QString(), uiFont(11, QFont::DemiBold), UlvaraPalette::accent, this)),
      m_explanation(new UlvaraLabel(QString(), uiFont(10), UlvaraPalette::inkMuted, this)),
      m_selection(new UlvaraLabel(QString(), uiFont(10, QFont::Medium), UlvaraPalette::violet, this))
{
    setObjectName("inbox-period-legend");
    for (UlvaraLabel* label : {m_hint, m_title, m_explanation}) {
        label->setElideMode(Qt::ElideRight);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Replaces the policy just set in the loop: the title grows no wider than its text, so the
    // spare width goes to the explanation beside it.
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_selection->setObjectName("inbox-selection-count");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(17, 7, 17, 7);
    row->setSpacing(9);
    // The hint and the explanation both stretch, but refresh() shows one or the other, so
    // whichever is visible fills the row.
    row->addWidget(m_hint, 1);
    row->addWidget(m_swatch, 0, Qt::AlignVCenter);
    row->addWidget(m_title, 0);
    row->addWidget(m_explanation, 1);
    // Built without the accent, to agree with m_badgeAccent, which starts false. refresh()
    // compares against that field, so the two must change together.
    m_badge = new UlvaraBadge(QString(), std::nullopt, false, this);
    m_badge->setObjectName("inbox-count");
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addWidget(m_selection, 0);
    refresh();
}

// Can be called at any time and any number of times. With no period the hint is shown; with one,
// the swatch, title and explanation take its place. A change of scope puts a new object in
// m_badge, so a pointer taken earlier from countBadge() must not be kept across this call.
void PeriodLegend::refresh()
{
    PhotoStore& store = m_model.store();
    const bool inbox = store.inboxMode();
    const std::optional<TimelinePeriod>& period = store.timelinePeriod();
    m_hint->setVisible(!period);
    m_hint->setText(qtext(legendHint(inbox)));
    m_swatch->setVisible(period.has_value());
    m_title->setVisible(period.has_value());
    m_explanation->setVisible(period.has_value());
    if (period) {
        m_title->setText(qtext(period->title()));
        m_explanation->setText(qtext(legendExplanation(inbox)));
    }
    // The badge is accented in the period scope.
    if (m_badgeAccent != !inbox) {
        auto* badge = new UlvaraBadge(QString(), std::nullopt, !inbox, this);
        badge->setObjectName("inbox-count");
        layout()->replaceWidget(m_badge, badge);
        delete m_badge;
        m_badge = badge;
        m_badgeAccent = !inbox;
    }
    // Set after the possible exchange above, because a new badge starts with an empty title.
    m_badge->setTitle(qtext(countBadgeTitle(m_model.filteredPhotos().size(), inbox)));
    const std::size_t selected = store.inboxSelection().size();
    // With nothing selected the label is hidden, so it takes no room in the row.
    m_selection->setVisible(selected > 0);
    m_selection->setText(qtext(selectionCountText(selected)));
}

} // namespace ulv
