/*
 * Shows the gate in front of the workspace and keeps it in step with UlvaraIdentity. The
 * constructor builds the brand column and the card, connects three of the identity's signals to
 * the follow methods and calls each once for the starting state. Control goes round through the
 * identity: the buttons call it, and its signals come back to switch the step, show the error, or
 * open and close the sheet. The widgets that a follow method touches must therefore exist before
 * the signals are connected.
 */
#include "account/views/LaunchGate.h"

#include "account/AccountService.h"
#include "account/views/UlvaraLoginSheet.h"
#include "catalog/PhotoDateCache.h"
#include "design/DateFields.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraBackdrop.h"
#include "design/UlvaraBadge.h"
#include "design/UlvaraBrand.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraGlass.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>
#include <utility>

namespace ulv {
namespace {

using namespace design;

// The orange of error captions.
constexpr QRgb kErrorOrange = 0xE8590C;

// Whether some account made its life timeline here: its data folder holds a life profile.
bool lifeStartedOnThisComputer(const std::filesystem::path& base)
{
    // A missing Accounts folder sets failure and gives an end iterator, so the loop does not run
    // and the answer is false. Only the presence of the file counts, not its content. signOut
    // leaves these folders in place, so the answer stays true after it.
    std::error_code failure;
    for (const auto& account : std::filesystem::directory_iterator(base / "Accounts", failure)) {
        if (std::filesystem::exists(account.path() / UlvaraIdentity::kProfileFile, failure)) {
            return true;
        }
    }
    return false;
}

UlvaraLabel* wrappedLabel(const QString& text, const QFont& font, const DynamicColor& color, QWidget* parent)
{
    auto* label = new UlvaraLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

UlvaraButton* primaryButton(const QString& text, const char* symbol, QWidget* parent)
{
    // The large control size: a larger label and more height than the regular button.
    auto* button = new UlvaraButton(text, UlvaraButtonStyle{true, false}, parent);
    button->setSymbol(std::string(symbol), 15);
    button->setLabelFont(uiFont(14, QFont::DemiBold));
    // Measured after the symbol and the font are set, since the size hint depends on them; a hint
    // of 32 gives a minimum of 40.
    button->setMinimumHeight(button->sizeHint().height() + 8);
    return button;
}

// One step of the card: a column with the card's spacing.
std::pair<QWidget*, QVBoxLayout*> makeStep(const char* name)
{
    auto* step = new QWidget;
    step->setObjectName(name);
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    return {step, layout};
}

QDateTime utcMidnight(const QDate& day)
{
    return QDateTime(day, QTime(0, 0), QTimeZone::utc());
}

} // namespace

LaunchGate::LaunchGate(UlvaraIdentity& identity, QWidget* parent) : QWidget(parent), m_identity(identity)
{
    setObjectName("launchGate");
    applyAppearance(this, Appearance::light);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    auto* outer = new QHBoxLayout(this);
    // The fixed parts take 50 + 365 + 60 + 400 + 50 = 925 pixels, which leaves 75 of the minimum
    // width of 1000 for the two stretches to share. A wider brand column or card has to fit within
    // that, or kMinimumWidth has to grow.
    outer->setContentsMargins(50, 50, 50, 50);
    outer->setSpacing(60);
    outer->addStretch(1);
    outer->addWidget(makeBrandColumn(), 0, Qt::AlignVCenter);

    auto* card = new UlvaraGlass(28, this);
    card->setObjectName("gateCard");
    card->setFixedWidth(400);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(32, 32, 32, 32);
    cardColumn->setSpacing(22);
    m_steps = new QStackedWidget(card);
    m_welcome = makeWelcomeStep();
    m_birthdayStep = makeBirthdayStep();
    m_steps->addWidget(m_welcome);
    m_steps->addWidget(m_birthdayStep);
    cardColumn->addWidget(m_steps);
    m_error = wrappedLabel({}, uiFont(kCaptionSize), UlvaraPalette::ink, card);
    m_error->setObjectName("gateError");
    m_error->setColor(DynamicColor{kErrorOrange, kErrorOrange});
    cardColumn->addWidget(m_error);
    outer->addWidget(card, 0, Qt::AlignVCenter);
    outer->addStretch(1);

    // 1 January 2000 00:00 UTC until the user picks another day.
    setBirthday(PhotoDateCache::shared().parseCaptureDate("2000:01:01 00:00:00").value_or(Date{-31622400.0}));

    // The signals report only later changes, so the three direct calls below pick up what the
    // identity already holds, such as an account restored from the keychain.
    connect(&m_identity, &UlvaraIdentity::accountChanged, this, &LaunchGate::followAccount);
    connect(&m_identity, &UlvaraIdentity::errorChanged, this, &LaunchGate::followError);
    connect(&m_identity, &UlvaraIdentity::showingLoginChanged, this, &LaunchGate::followShowingLogin);
    followAccount();
    followError();
    followShowingLogin();
}

LaunchGate::~LaunchGate()
{
    // The sheet's parent is window(), which need not be the gate, so Qt may not delete it along
    // with the gate. m_sheet is a QPointer and is null if the sheet has already gone, and deleting
    // null does nothing.
    delete m_sheet;
}

QWidget* LaunchGate::makeBrandColumn()
{
    auto* column = new QWidget(this);
    column->setFixedWidth(365);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(new UlvaraBrand(false, column), 0, Qt::AlignLeft);
    auto* motto = new UlvaraLabel("Tu vida.\nA tu manera.", uiFont(57, QFont::DemiBold, -1.9),
                                  UlvaraPalette::ink, column);
    motto->setObjectName("gateMotto");
    layout->addWidget(motto);
    layout->addWidget(new UlvaraBadge("Fotografías en este equipo", std::string("lock.shield"), true, column),
                      0, Qt::AlignLeft);
    layout->addSpacing(20);
    layout->addWidget(new UlvaraLabel("Fotografías en tu carpeta.\nRecuerdos en el tiempo.", uiFont(17),
                                      UlvaraPalette::inkMuted, column));
    return column;
}

QWidget* LaunchGate::makeWelcomeStep()
{
    auto [step, layout] = makeStep("welcomeStep");
    auto* symbol = new QLabel(step);
    symbol->setPixmap(symbolPixmap("person.crop.circle.badge.checkmark", 34,
                                   UlvaraPalette::accent.resolve(this), devicePixelRatioF()));
    layout->addWidget(symbol);
    layout->addWidget(
        wrappedLabel("Bienvenido a casa.", uiFont(29, QFont::DemiBold, -0.5), UlvaraPalette::ink, step));
    m_invitation = wrappedLabel({}, uiFont(kBodySize), UlvaraPalette::inkMuted, step);
    m_invitation->setObjectName("welcomeInvitation");
    layout->addWidget(m_invitation);
    auto* signIn = primaryButton("Entrar con Ulvara ID", "arrow.right", step);
    signIn->setObjectName("signInButton");
    // Only raises the flag; followShowingLogin answers the signal and opens the sheet, so any
    // other code that raises the flag gets the same result.
    connect(signIn, &QPushButton::clicked, this, [this] { m_identity.setShowingLogin(true); });
    layout->addWidget(signIn);
    layout->addWidget(
        wrappedLabel("El acceso se comprueba con " + accountMainDomain() +
                         ". Tus fotografías y tu fecha de nacimiento se guardan en este equipo.",
                     uiFont(kCaptionSize), UlvaraPalette::inkMuted, step));
    return step;
}

QWidget* LaunchGate::makeBirthdayStep()
{
    auto [step, layout] = makeStep("birthdayStep");
    layout->addWidget(wrappedLabel("¿Cuándo empieza tu historia?", uiFont(29, QFont::DemiBold, -0.5),
                                   UlvaraPalette::ink, step));
    layout->addWidget(
        wrappedLabel("Tu fecha de nacimiento dará forma a la línea de vida y a tu edad en cada fecha.",
                     uiFont(kBodySize), UlvaraPalette::inkMuted, step));

    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(12);
    auto* pickerLabel = new UlvaraLabel("Fecha de nacimiento", uiFont(kBodySize), UlvaraPalette::ink, step);
    pickerRow->addWidget(pickerLabel);
    m_picker = new QDateEdit(step);
    m_picker->setObjectName("birthdayPicker");
    m_picker->setAccessibleName("Fecha de nacimiento");
    pickerLabel->setBuddy(m_picker);
    // The day chosen is the day stored: the picker works in UTC, as the application calendar.
    m_picker->setTimeSpec(Qt::UTC);
    m_picker->setLocale(QLocale("es_MX"));
    // The quotes keep "de" literal; without them Qt would read the d as the day number. With the
    // Mexican Spanish locale, 5 May 1990 shows as "5 de mayo de 1990".
    m_picker->setDisplayFormat("d 'de' MMMM 'de' yyyy");
    m_picker->setCalendarPopup(true);
    m_picker->setMinimumDate(QDate(1900, 1, 1));
    design::selectPartOnClick(*m_picker);
    pickerRow->addWidget(m_picker, 1);
    layout->addLayout(pickerRow);

    layout->addWidget(wrappedLabel("Se guarda únicamente en este equipo. Puedes cambiarla después.",
                                   uiFont(kCaptionSize), UlvaraPalette::inkMuted, step));
    auto* create = primaryButton("Crear mi línea de vida", "timeline.selection", step);
    create->setObjectName("createLifelineButton");
    connect(create, &QPushButton::clicked, this, &LaunchGate::createLifeline);
    layout->addWidget(create);
    return step;
}

Date LaunchGate::birthday() const
{
    // The picked day is taken as midnight UTC whatever the computer's time zone: 1 January 2000
    // gives 946684800 seconds. Local midnight could fall on another day in UTC.
    return Date::fromUnix(static_cast<double>(utcMidnight(m_picker->date()).toSecsSinceEpoch()));
}

void LaunchGate::setBirthday(Date birthday)
{
    // No day after today (UTC) can be picked.
    m_picker->setMaximumDate(QDateTime::currentDateTimeUtc().date());
    const QDateTime moment =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(birthday.toUnix()), QTimeZone::utc());
    // The maximum is in place first because the picker clamps the date to its range: a later day
    // becomes today, and one before 1900 becomes 1 January 1900.
    m_picker->setDate(moment.date());
}

void LaunchGate::createLifeline()
{
    // Sets the limit again, since the gate may have stayed open past midnight UTC. The returned
    // bool is not needed: a failure arrives through errorChanged.
    m_picker->setMaximumDate(QDateTime::currentDateTimeUtc().date());
    m_identity.saveBirthday(birthday());
}

void LaunchGate::followAccount()
{
    m_steps->setCurrentWidget(m_identity.account() ? m_birthdayStep : m_welcome);
    // After a sign-out, or for a second account, this is no first time.
    m_invitation->setText(
        lifeStartedOnThisComputer(m_identity.baseDirectory())
            ? QStringLiteral("Inicia sesión con Ulvara ID para volver a ULV Fotos.")
            : QStringLiteral("Inicia sesión con Ulvara ID para abrir ULV Fotos por primera vez."));
}

void LaunchGate::followError()
{
    const std::optional<std::string>& error = m_identity.error();
    m_error->setText(error ? QString::fromStdString(*error) : QString());
    // Hidden rather than left empty, so the layout gives the label no room or spacing while there
    // is no error.
    m_error->setVisible(error.has_value());
}

void LaunchGate::followShowingLogin()
{
    // setShowingLogin emits even when the value stays the same, so both branches also test
    // m_sheet: a second true opens no second sheet, and a false with none open does nothing.
    if (m_identity.showingLogin() && m_sheet == nullptr) {
        // A fresh sheet, with a fresh web sign-in, each time it opens.
        m_sheet = new UlvaraLoginSheet(m_identity, window());
        connect(m_sheet, &QDialog::finished, this, [this] {
            // Closing in any way ends the sheet; it deletes itself.
            m_sheet = nullptr;
            // m_sheet is cleared first because setShowingLogin(false) runs followShowingLogin
            // again at once, which would otherwise close this sheet a second time. After Cancelar
            // the flag is still true and is lowered here; after a sign-in rememberAccount has
            // already lowered it, so no second signal goes out.
            if (m_identity.showingLogin()) {
                m_identity.setShowingLogin(false);
            }
        });
        m_sheet->present();
    } else if (!m_identity.showingLogin() && m_sheet != nullptr) {
        m_sheet->close();
    }
}

void LaunchGate::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackdrop(painter, rect(), Appearance::light);
}

} // namespace ulv

#include "moc_LaunchGate.cpp"
