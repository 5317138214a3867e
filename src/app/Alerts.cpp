/*
 * Builds the window's alerts as plain Alert values and shows them through the design system's
 * confirmation dialog. The functions at the end only fill in texts, buttons and the cancel index;
 * the presenter converts an Alert with confirmationOf and then either waits for the answer or
 * passes it to a callback. Answers are indexes into the alert's button list, so reordering buttons
 * changes what callers receive.
 */
#include "app/Alerts.h"

#include "design/Confirmation.h"
#include "store/CountedNoun.h"

namespace ulv::app {

namespace {

// The alert as the design system's confirmation: its first line bold, its other text below, and with
// two or more buttons the one after a leading cancel button answering Return.
design::Confirmation confirmationOf(const Alert& alert)
{
    design::Confirmation confirmation;
    confirmation.windowTitle = alert.title.isEmpty() ? QStringLiteral("ULV Fotos") : alert.title;
    confirmation.title = alert.message;
    confirmation.message = alert.informativeText;
    confirmation.buttons = alert.buttons;
    confirmation.cancelButton = alert.cancelButton;
    // Return must not land on a leading cancel button when there is another choice. The date alert
    // (cancel 0, two buttons) gets default 1; the error alert (cancel 0, one button) gets 0; the
    // quit alert (cancel -1) gets 0.
    confirmation.defaultButton = alert.cancelButton == 0 && alert.buttons.size() > 1 ? 1 : 0;
    return confirmation;
}

class MessageBoxPresenter final : public AlertPresenter
{
public:
    int run(QWidget* parent, const Alert& alert) override
    {
        return design::runConfirmation(parent, confirmationOf(alert));
    }

    // Returns before the user has answered, so whatever `done` captures must still be valid when
    // the answer arrives.
    void present(QWidget* parent, const Alert& alert, std::function<void(int)> done) override
    {
        design::openConfirmation(parent, confirmationOf(alert), design::ConfirmationLook::messageBox,
                                 std::move(done));
    }
};

} // namespace

std::unique_ptr<AlertPresenter> makeMessageBoxPresenter()
{
    return std::make_unique<MessageBoxPresenter>();
}

Alert workInProgressAtQuitAlert()
{
    // The fields follow the order of Alert's members. The cancel index is left out and stays -1,
    // so closing the box without the button is not reported as button 0.
    return {QStringLiteral("ULV Fotos"),
            QStringLiteral("Tu trabajo sigue en curso"),
            QStringLiteral(
                "Deja que termine la operación o detenla desde su pantalla antes de cerrar ULV Fotos."),
            {QStringLiteral("Volver al trabajo")}};
}

Alert workInProgressAtCloseAlert()
{
    return {QStringLiteral("ULV Fotos"),
            QStringLiteral("Tu trabajo sigue en curso"),
            QStringLiteral("Termina la operación o detenla desde su pantalla antes de cerrar la ventana."),
            {QStringLiteral("Volver al trabajo")}};
}

Alert aboutAlert()
{
    const QStringList paragraphs = {
        QStringLiteral("Fotografías en tu carpeta. Tu historia en el tiempo."),
        QStringLiteral("Aplicación local para Linux."),
        QStringLiteral(
            "Doble clic: abrir fotografía. Ctrl + clic: selección múltiple. Arrastra fotografías a "
            "Momentos, Eventos y Álbumes."),
        QStringLiteral("Personas y lugares personales se etiquetan manualmente. Edición básica reversible y "
                       "exportación JPEG. Compatibilidad RAW y vídeo según los decodificadores de Linux. "
                       "Agrupación facial local con nombres confirmados."),
        QStringLiteral(
            "Organizar en la línea de vida mueve los originales a Año/Mes y actualiza su fecha de "
            "captura, tras revisar el cambio y crear respaldos. Los ajustes de imagen son reversibles y "
            "se exportan como copias."),
    };
    return {QStringLiteral("Acerca de ULV Fotos"),
            QStringLiteral("ULV Fotos"),
            paragraphs.join(QStringLiteral("\n\n")),
            {}};
}

Alert errorAlert(const QString& error)
{
    // The only button is also the cancel button, so pressing it, Escape and closing the alert all
    // answer 0.
    return {
        QStringLiteral("ULV Fotos"), QStringLiteral("ULV Fotos"), error, {QStringLiteral("Entendido")}, 0};
}

Alert dateMismatchAlert(long long mismatchCount)
{
    // Both noun forms carry their verb, so the sentence agrees with the count. Answer 1 means
    // adding the photographs; 0 is cancel, also given by Escape.
    return {QStringLiteral("ULV Fotos"),
            QStringLiteral("Fecha fuera del Momento"),
            QString::fromStdString(countedNoun(mismatchCount, "fotografía tiene", "fotografías tienen")) +
                QStringLiteral(" una fecha de captura fuera del intervalo. Se conservarán tanto sus "
                               "metadatos originales como el intervalo del grupo."),
            {QStringLiteral("Cancelar"), QStringLiteral("Añadir conservando las fechas")},
            0};
}

} // namespace ulv::app
