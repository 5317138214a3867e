/*
 * Shows the store's running image job and its general status in two bars. Each bar connects the
 * store signals it depends on to one refresh, which rereads the values it shows instead of taking
 * them from the signal. Both constructors call refresh last, once the child widgets exist, so the
 * bars start out correct without waiting for a change.
 */
#include "app/StatusBars.h"

#include "app/ShellModels.h"
#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSpinner.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace ulv::app {

using namespace ulv::design;

namespace {

// A small filled circle in a colour that follows the store.
class StatusDot : public QWidget
{
public:
    // The colour is a function evaluated at each paint, not a stored value, so a change of state
    // needs only an update() of the dot.
    explicit StatusDot(std::function<QColor(const QWidget*)> color) : m_color(std::move(color))
    {
        setFixedSize(5, 5);
    }
    QColor color() const { return m_color(this); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    std::function<QColor(const QWidget*)> m_color;
};

} // namespace

ImageJobBar::ImageJobBar(PhotoStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("image-job-bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 7, 20, 7);
    row->setSpacing(12);
    row->addWidget(new UlvaraSpinner(16));
    m_title = new UlvaraLabel(QString(), uiFont(kCaptionSize));
    m_title->setElideMode(Qt::ElideRight);
    row->addWidget(m_title, 1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("image-job-cancel"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFont(uiFont(12, QFont::Medium));
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Looked up at the click, not when the button is made: tasks come and go during the bar's
        // life, and with none there is nothing to cancel.
        if (const auto& task = m_store.imageTask()) {
            task->cancel();
        }
    });
    row->addWidget(cancel);
    connect(&store, &PhotoStore::processingImagesChanged, this, &ImageJobBar::refresh);
    connect(&store, &PhotoStore::imageTaskTitleChanged, this, &ImageJobBar::refresh);
    connect(&store, &PhotoStore::imageTaskChanged, this, &ImageJobBar::refresh);
    refresh();
}

void ImageJobBar::refresh()
{
    m_title->setText(QString::fromStdString(m_store.imageTaskTitle()));
    // The bar hides itself too, so its place in the window is released when the job or its task
    // ends.
    setVisible(imageJobBarShown(m_store.processingImages(), m_store.imageTask().has_value()));
}

void ImageJobBar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // A faint tint over whatever lies behind, not an opaque background.
    painter.fillRect(rect(), UlvaraPalette::accent.resolve(this, 0.045));
}

Footer::Footer(PhotoStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("footer"));
    setFixedHeight(25);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    // Capturing this is sound because the dot becomes the footer's child and can't outlive it. The
    // dot passes itself as the widget the palette colour is resolved for.
    m_dot = new StatusDot([this](const QWidget* widget) {
        return (m_store.offline() ? systemOrange : UlvaraPalette::accent).resolve(widget);
    });
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = new UlvaraLabel(QString(), uiFont(kCaptionSize), UlvaraPalette::inkMuted);
    m_status->setObjectName(QStringLiteral("footer-status"));
    m_status->setElideMode(Qt::ElideRight);
    row->addWidget(m_status, 1);
    m_scanning = new UlvaraSpinner(10);
    row->addWidget(m_scanning, 0, Qt::AlignVCenter);
    m_library = new UlvaraLabel(QString(), uiFont(kCaptionSize), UlvaraPalette::inkMuted);
    m_library->setObjectName(QStringLiteral("footer-library"));
    row->addWidget(m_library);
    // One slot serves all four signals; refreshing an unchanged text or dot as well costs little.
    for (const auto signal : {&PhotoStore::statusChanged, &PhotoStore::offlineChanged,
                              &PhotoStore::scanningChanged, &PhotoStore::demoChanged}) {
        connect(&store, signal, this, &Footer::refresh);
    }
    refresh();
}

void Footer::refresh()
{
    m_status->setText(QString::fromStdString(m_store.status()));
    m_library->setText(QString::fromStdString(footerLibraryText(m_store.demo())));
    m_scanning->setVisible(m_store.scanning());
    // The dot has no value to set: repainting makes it ask the store again whether the library is
    // offline.
    m_dot->update();
}

QColor Footer::dotColor() const
{
    // StatusDot is local to this source file, so the header can only hold a QWidget; the
    // constructor is the one place that sets it. The result is the colour a paint would use now.
    return static_cast<StatusDot*>(m_dot)->color();
}

QString Footer::statusText() const
{
    return m_status->text();
}

QString Footer::libraryText() const
{
    return m_library->text();
}

bool Footer::scanIndicatorShown() const
{
    // Uses isHidden, not isVisible, because a child is not visible until its window is. This way
    // the answer follows the last refresh even if the footer has never been shown.
    return !m_scanning->isHidden();
}

} // namespace ulv::app
