#include "app/Translations.h"

#include "design/SpanishFileFacts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace ulv::app {
namespace {

Q_LOGGING_CATEGORY(lcTranslations, "ulv.app.translations")

// Every file dialog of the program, also those of Qt's static functions, lists its files' facts in
// Spanish from the moment it shows.
class SpanishFileDialogs : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
                design::useSpanishFileFacts(*dialog);
            }
        }
        return false;
    }
};

} // namespace

bool installSpanishTranslations()
{
    const QLocale spanish(QLocale::Spanish, QLocale::Mexico);
    QLocale::setDefault(spanish);
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new SpanishFileDialogs(application));
    // qtbase holds the dialogs' and buttons' texts; it falls back from es_MX to es by itself.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(spanish, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qCWarning(lcTranslations) << "Qt's Spanish translations were not found in" << folder;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace ulv::app
