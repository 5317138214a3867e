// The texts of the window's alerts that depend on a count.
#include "app/Alerts.h"

#include <gtest/gtest.h>

namespace ulv::app {
namespace {

// Only a count of 1 takes the singular. 21 is there because it ends in 1 and still needs
// "fotografías tienen", which a rule on the last digit would get wrong.
TEST(DateMismatchAlert, ItsVerbAgreesWithTheCount)
{
    struct Case
    {
        long long count;
        const char* opening;
    };
    for (const Case& c : {Case{1, "1 fotografía tiene una fecha de captura fuera del intervalo. "},
                          Case{2, "2 fotografías tienen una fecha de captura fuera del intervalo. "},
                          Case{21, "21 fotografías tienen una fecha de captura fuera del intervalo. "}}) {
        const Alert alert = dateMismatchAlert(c.count);
        EXPECT_TRUE(alert.informativeText.startsWith(QString::fromUtf8(c.opening)))
            << alert.informativeText.toStdString();
        // The closing sentence is the same for every count; whatever stands between it and the
        // opening is not checked.
        EXPECT_TRUE(alert.informativeText.endsWith(
            QStringLiteral("Se conservarán tanto sus metadatos originales como el intervalo del grupo.")));
    }
}

} // namespace
} // namespace ulv::app
