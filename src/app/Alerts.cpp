#include "app/Alerts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace ulv::app {

namespace {

class MessageBoxPresenter final : public AlertPresenter
{
public:
    int run(QWidget* parent, const Alert& alert) override
    {
        QMessageBox* box = make(parent, alert);
        box->exec();
        const int answer = answerOf(*box, alert);
        delete box;
        return answer;
    }

    void present(QWidget* parent, const Alert& alert, std::function<void(int)> done) override
    {
        QMessageBox* box = make(parent, alert);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, alert, done = std::move(done)](int) { done(answerOf(*box, alert)); });
        box->open();
    }

private:
    static QMessageBox* make(QWidget* parent, const Alert& alert)
    {
        auto* box = new QMessageBox(parent);
        box->setTextFormat(Qt::PlainText);
        box->setWindowTitle(alert.title.isEmpty() ? QStringLiteral("ULV Fotos") : alert.title);
        box->setText(alert.message);
        box->setInformativeText(alert.informativeText);
        if (alert.buttons.isEmpty()) {
            box->setStandardButtons(QMessageBox::Ok);
        }
        const int defaultButton = alert.cancelButton == 0 && alert.buttons.size() > 1 ? 1 : 0;
        for (int i = 0; i < alert.buttons.size(); ++i) {
            const auto role = i == alert.cancelButton ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
            QPushButton* button = box->addButton(alert.buttons[i], role);
            if (i == defaultButton) {
                box->setDefaultButton(button);
            }
            if (i == alert.cancelButton) {
                box->setEscapeButton(button);
            }
        }
        // Texts are shown as they are (a file name or an error text is never read as markup): the
        // informative text's label guesses its format unless told.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            label->setTextFormat(Qt::PlainText);
        }
        // The message is the alert's bold first line; buttons carry words only.
        box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: 600; }"));
        for (QAbstractButton* button : box->buttons()) {
            button->setIcon(QIcon());
        }
        return box;
    }

    static int answerOf(const QMessageBox& box, const Alert& alert)
    {
        const auto buttons = box.buttons();
        for (int i = 0; i < alert.buttons.size() && i < buttons.size(); ++i) {
            if (box.clickedButton() == buttons[i]) {
                return i;
            }
        }
        return alert.cancelButton >= 0 ? alert.cancelButton : 0;
    }
};

} // namespace

std::unique_ptr<AlertPresenter> makeMessageBoxPresenter()
{
    return std::make_unique<MessageBoxPresenter>();
}

Alert workInProgressAtQuitAlert()
{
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
    return {
        QStringLiteral("ULV Fotos"), QStringLiteral("ULV Fotos"), error, {QStringLiteral("Entendido")}, 0};
}

Alert dateMismatchAlert(long long mismatchCount)
{
    return {QStringLiteral("ULV Fotos"),
            QStringLiteral("Fecha fuera del Momento"),
            QString::number(mismatchCount) +
                QStringLiteral(
                    " fotografías tienen una fecha de captura fuera del intervalo. Se conservarán tanto sus "
                    "metadatos originales como el intervalo del grupo."),
            {QStringLiteral("Cancelar"), QStringLiteral("Añadir conservando las fechas")},
            0};
}

} // namespace ulv::app
