/*
 * Registers the bundled faces and builds fonts that refer to them by family name, so
 * loadBundledFonts() should run before text is shown.
 */
#include "design/Typography.h"

#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QString>

namespace ulv::design {

namespace {

const QString kFamily = QStringLiteral("Inter");

} // namespace

void loadBundledFonts()
{
    static bool loaded = false;
    if (loaded) {
        return;
    }
    loaded = true;
    QDirIterator fonts(QStringLiteral(":/ulv/fonts"), {QStringLiteral("*.otf")});
    while (fonts.hasNext()) {
        QFontDatabase::addApplicationFont(fonts.next());
    }
    // Set after the faces are registered, so that the family name can be resolved.
    QGuiApplication::setFont(uiFont(kBodySize));
}

QFont uiFont(double pixelSize, QFont::Weight weight, double tracking)
{
    QFont font(kFamily);
    // Pixel sizes are whole numbers, so this rounds to the nearest: 12.4 gives 12 and 12.5 gives
    // 13.
    font.setPixelSize(static_cast<int>(pixelSize + 0.5));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (tracking != 0.0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    }
    return font;
}

} // namespace ulv::design
