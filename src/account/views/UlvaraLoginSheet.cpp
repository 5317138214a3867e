/*
 * Builds the sign-in dialog: a header with three buttons, the web page with a loading box and an
 * error box stacked over it, and a footer. The web login's signals show or hide the boxes, and its
 * callback passes an account to UlvaraIdentity::rememberAccount. Success there lowers
 * showingLogin, and the gate then closes the sheet. Reloading replaces the whole web login, so
 * buildWebLogin serves both the constructor and reload, and it needs the two box layers in the
 * stack already.
 */
#include "account/views/UlvaraLoginSheet.h"

#include "account/AccountService.h"
#include "account/views/UlvaraWebLogin.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ulv {
namespace {

using namespace design;

// The regular material: the surface nearly opaque over the page, with a hairline.
class MaterialBox : public QWidget
{
public:
    explicit MaterialBox(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The one-pixel pen is centred on the path. With half a pixel of inset, the path of a box
        // 200 pixels wide runs from 0.5 to 199.5, so the stroke covers 0 to 200 and is not cut at
        // the edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
        painter.fillPath(shape, UlvaraPalette::surface.resolve(this, 0.92));
        painter.setPen(QPen(UlvaraPalette::hairline(this), 1));
        painter.drawPath(shape);
    }
};

class HeaderBar : public QWidget
{
public:
    explicit HeaderBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), UlvaraPalette::surface.resolve(this));
        // The line takes the last row inside the bar, y = height - 1; at y = height it would be
        // clipped away.
        painter.fillRect(QRect(0, height() - 1, width(), 1), UlvaraPalette::hairline(this));
    }
};

// A layer over the page that centres its box and lets every click through.
QWidget* centredLayer(QWidget* box)
{
    auto* layer = new QWidget;
    // The layer covers the page and stays visible while its box is hidden, so it would otherwise
    // swallow clicks meant for the page.
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(layer);
    layout->addWidget(box, 0, Qt::AlignCenter);
    return layer;
}

} // namespace

UlvaraLoginSheet::UlvaraLoginSheet(UlvaraIdentity& identity, QWidget* parent)
    : SheetFrame(parent, kWidth, kHeight), m_identity(identity)
{
    setObjectName("signInSheet");
    setWindowTitle("Ulvara ID");
    applyAppearance(this, Appearance::light);
    column()->setContentsMargins(0, 0, 0, 0);
    column()->setSpacing(0);
    column()->setAlignment(Qt::Alignment());

    // Header.
    auto* header = new HeaderBar(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(10);
    auto* shield = new QLabel(header);
    shield->setPixmap(symbolPixmap("lock.shield", 16, UlvaraPalette::ink.resolve(this), devicePixelRatioF()));
    headerRow->addWidget(shield);
    auto* title = new UlvaraLabel("Ulvara ID · " + accountMainDomain(), uiFont(kBodySize, QFont::DemiBold),
                                  UlvaraPalette::ink, header);
    title->setObjectName("signInHeaderTitle");
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    const auto addButton = [&](const QString& text, const char* name) {
        auto* button = new QPushButton(text, header);
        button->setObjectName(name);
        // Push buttons in a QDialog are auto-default, so Enter could otherwise press one of these.
        button->setAutoDefault(false);
        headerRow->addWidget(button);
        return button;
    };
    connect(addButton("Comprobar acceso", "checkAccessButton"), &QPushButton::clicked, this,
            &UlvaraLoginSheet::checkAccess);
    connect(addButton("Volver a cargar", "reloadButton"), &QPushButton::clicked, this,
            &UlvaraLoginSheet::reload);
    connect(addButton("Cancelar", "cancelButton"), &QPushButton::clicked, this, &QDialog::reject);
    column()->addWidget(header);

    // The page, with the two boxes over it.
    auto* pageArea = new QWidget(this);
    m_pageLayers = new QStackedLayout(pageArea);
    m_pageLayers->setStackingMode(QStackedLayout::StackAll);

    m_loadingBox = new MaterialBox(pageArea);
    m_loadingBox->setObjectName("loadingBox");
    auto* loadingColumn = new QVBoxLayout(m_loadingBox);
    loadingColumn->setContentsMargins(25, 25, 25, 25);
    loadingColumn->setSpacing(12);
    auto* spinner = new QProgressBar(m_loadingBox);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(150, 6);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addWidget(
        new UlvaraLabel("Abriendo Ulvara ID…", uiFont(kBodySize), UlvaraPalette::inkMuted), 0,
        Qt::AlignHCenter);

    m_errorBox = new MaterialBox(pageArea);
    m_errorBox->setObjectName("loadErrorBox");
    auto* errorColumn = new QVBoxLayout(m_errorBox);
    errorColumn->setContentsMargins(30, 30, 30, 30);
    m_errorText = new UlvaraLabel({}, uiFont(kCalloutSize), UlvaraPalette::inkMuted, m_errorBox);
    m_errorText->setObjectName("loadErrorText");
    m_errorText->setWordWrap(true);
    m_errorText->setMaximumWidth(520);
    errorColumn->addWidget(m_errorText);

    m_pageLayers->addWidget(centredLayer(m_errorBox));
    m_pageLayers->addWidget(centredLayer(m_loadingBox));
    column()->addWidget(pageArea, 1);

    // Footer.
    auto* footer =
        new UlvaraLabel("Completa el acceso en el portal oficial. ULV Fotos no guarda tu contraseña.",
                        uiFont(kCaptionSize), UlvaraPalette::inkMuted, this);
    footer->setContentsMargins(12, 12, 12, 12);
    column()->addWidget(footer);

    buildWebLogin();
    // The web login's signals are connected only after it is constructed, so the first state is
    // set by hand: loading shown, error hidden.
    setLoading(true);
    setLoadError(std::nullopt);
}

void UlvaraLoginSheet::buildWebLogin()
{
    // The result tells the web login whether the account was stored. On success the gate closes
    // this sheet from inside the call, so anything added after rememberAccount would run on a
    // sheet that is already closing.
    m_webLogin = new UlvaraWebLogin(
        [this](const UlvaraAccount& account) { return m_identity.rememberAccount(account); });
    m_webLogin->setObjectName("webLogin");
    connect(m_webLogin, &UlvaraWebLogin::loadingChanged, this, &UlvaraLoginSheet::setLoading);
    connect(m_webLogin, &UlvaraWebLogin::failureChanged, this, &UlvaraLoginSheet::setLoadError);
    // Position 0 pushes the error layer to 1 and the loading layer to 2, on the first build and
    // after a reload alike. The raise calls below count on these positions, and the loading box
    // ends up on top.
    m_pageLayers->insertWidget(0, m_webLogin);
    // The boxes stay above the page.
    m_pageLayers->widget(1)->raise();
    m_pageLayers->widget(2)->raise();
}

void UlvaraLoginSheet::checkAccess()
{
    // A new random ID for each press gives the web login a value that differs from the last one.
    m_checkID = Uuid::random();
    m_webLogin->setCheckID(m_checkID);
}

void UlvaraLoginSheet::reload()
{
    m_reloadID = Uuid::random();
    // Taking the page out puts the box layers back at 0 and 1, ready for the insert in
    // buildWebLogin. Deleting it also ends its connections, so the old page cannot change the
    // boxes of the new one.
    m_pageLayers->removeWidget(m_webLogin);
    delete m_webLogin;
    buildWebLogin();
    setLoading(true);
    setLoadError(std::nullopt);
}

void UlvaraLoginSheet::setLoading(bool loading)
{
    m_loading = loading;
    m_loadingBox->setVisible(loading);
}

void UlvaraLoginSheet::setLoadError(std::optional<std::string> error)
{
    m_loadError = std::move(error);
    // Reads m_loadError, because error has been moved from.
    m_errorText->setText(m_loadError ? QString::fromStdString(*m_loadError) : QString());
    m_errorBox->setVisible(m_loadError.has_value());
}

} // namespace ulv

#include "moc_UlvaraLoginSheet.cpp"
