/*
 * Turns the flags of the drawn sources into two Spanish texts, a footer sentence and a credits
 * line joined with middle dots.
 */
#include "map/MapSources.h"

#include <vector>

namespace ulv::map {

std::string mapFooterText(const MapSources& sources)
{
    std::vector<std::string> names;
    if (sources.openStreetMap) {
        names.emplace_back("OpenStreetMap");
    }
    // Natural Earth also stands in when OpenStreetMap was not drawn, so names is never empty
    // below.
    if (sources.naturalEarth || names.empty()) {
        names.emplace_back("Natural Earth");
    }
    if (sources.blueMarble) {
        names.emplace_back("NASA Blue Marble");
    }
    std::string text = "Fotos en este equipo · cartografía de ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The last name is joined with " y ", those before it with a comma: "A, B y C".
            text += i + 1 == names.size() ? " y " : ", ";
        }
        text += names[i];
    }
    return text;
}

std::string mapCreditsText(const MapSources& sources)
{
    std::string text;
    auto add = [&text](const char* name) {
        text += text.empty() ? "" : " · ";
        text += name;
    };
    if (sources.openStreetMap) {
        add("© colaboradores de OpenStreetMap");
    }
    add("Natural Earth"); // the place names are always drawn from it
    if (sources.blueMarble) {
        add("NASA Blue Marble");
    }
    return text;
}

} // namespace ulv::map
