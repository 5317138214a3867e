/*
 * Derives what the inbox browser displays from values passed in, keeping no state between calls.
 * For an empty list, inboxListParts first decides between the folder prompt and an explanation,
 * chooseEmptyState picks the reason, and emptyStateContent turns that reason into lines, a button
 * and an action. The tile texts take their date flags from captureDateFacts, so they agree with
 * the inbox filters. The control functions derive availability from flags in the same way.
 */
#include "inbox/InboxTexts.h"
#include "store/CountedNoun.h"

#include "catalog/PhotoDateCache.h"
#include "inbox/InboxFilter.h"

#include <algorithm>
#include <cmath>

namespace ulv {

TileFacts tileFacts(const PhotoAsset& photo, const std::optional<TimelinePeriod>& period)
{
    TileFacts facts;
    const std::size_t slash = photo.relativePath.rfind('/');
    facts.fileName = slash == std::string::npos ? photo.relativePath : photo.relativePath.substr(slash + 1);
    const std::optional<Date> date = captureDateOf(photo.original.captureText);
    // The half-open range gives a photo on a boundary to one period only: if a period ends on 1
    // April at 00:00, a photo taken at that instant belongs to the next one.
    facts.inPeriod = period && date && period->start <= *date && *date < period->end;
    const CaptureDateFacts dates = captureDateFacts(photo);
    facts.conflict = dates.conflict;
    // The doubt comes before the missing date, so an undated photo with unverified metadata reads
    // "Revisar fechas". A merely unverified photo gets the same text, but its conflict flag stays
    // false.
    if (dates.conflict || dates.unverified) {
        facts.statusText = "Revisar fechas";
    } else if (!dates.hasDate) {
        facts.statusText = "Sin fecha";
    } else {
        facts.statusText = photo.original.captureDisplayText();
    }
    facts.helpText = facts.inPeriod
                         ? "Pertenece al periodo seleccionado. Arrastra a otra fecha para reorganizarla."
                         : "Arrastra a una fecha. Ctrl + clic permite seleccionar varias.";
    // The label names the magenta frame because a screen reader cannot convey the colour.
    facts.accessibleLabel = facts.inPeriod
                                ? facts.fileName + ", pertenece al periodo seleccionado, marco magenta"
                                : facts.fileName;
    return facts;
}

std::string legendHint(bool inboxMode)
{
    return inboxMode ? "Arrastra fotos a una fecha para organizarlas."
                     : "Selecciona un periodo en la línea de tiempo.";
}

std::string legendExplanation(bool inboxMode)
{
    return inboxMode ? "Marco magenta: pendientes de este periodo." : "Marco magenta: fotos de este periodo.";
}

std::string countBadgeTitle(std::size_t count, bool inboxMode)
{
    return inboxMode ? countedNoun(count, "pendiente", "pendientes") : countedNoun(count, "foto", "fotos");
}

std::string selectionCountText(std::size_t count)
{
    return countedNoun(count, "seleccionada", "seleccionadas");
}

std::string planProgressText(double progress)
{
    // NaN and infinities become 0, since clamp does not remove NaN and casting it to int would be
    // undefined. Finite values are limited to 0 to 100, so 1.2 shows 100.
    const double percent = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) * 100.0 : 0.0;
    // The cast truncates: 0.999 gives 99 %, so 100 appears only once progress reaches 1.
    return "Preparando vista previa · " + std::to_string(static_cast<int>(percent)) + " %";
}

InboxEmptyState chooseEmptyState(const std::string& query, bool inboxMode, const FolderPreviewState& scan,
                                 bool hasPeriod)
{
    using Kind = FolderPreviewState::Kind;
    // While the inbox is still loading, a match may yet arrive, so a search falls through to the
    // reading state. In the period scope the scan is ignored and any non-empty query gives
    // noMatch.
    if (!query.empty() && !(inboxMode && scan.kind() == Kind::loading)) {
        return InboxEmptyState::noMatch;
    }
    if (inboxMode) {
        switch (scan.kind()) {
        case Kind::loading:
            return InboxEmptyState::reading;
        case Kind::ready:
            // One unreadable entry is enough to replace "up to date" with the offer to choose the
            // folder again.
            return scan.unreadable() >= 1 ? InboxEmptyState::partialAccess : InboxEmptyState::upToDate;
        case Kind::cancelled:
            return InboxEmptyState::stopped;
        case Kind::failed:
            return InboxEmptyState::failed;
        case Kind::idle:
            return InboxEmptyState::upToDate;
        }
    }
    // Reached in the period scope, where an empty list means either an empty period or none
    // selected.
    return hasPeriod ? InboxEmptyState::emptyPeriod : InboxEmptyState::noPeriod;
}

// The scan is used only for the failure message, and scannedNothing only chooses the second line
// of upToDate. States that set no button keep the default action, none.
EmptyStateContent emptyStateContent(InboxEmptyState state, const FolderPreviewState& scan,
                                    bool scannedNothing)
{
    EmptyStateContent content;
    switch (state) {
    case InboxEmptyState::noMatch:
        content.lines = {"No hay coincidencias con tu búsqueda."};
        break;
    case InboxEmptyState::reading:
        content.lines = {"Leyendo el buzón… Las fotos aparecerán conforme se encuentren."};
        content.spinner = true;
        break;
    case InboxEmptyState::failed:
        // The title flag applies to the first line; the scan's own message follows as ordinary
        // text.
        content.lines = {"No se pudo leer la carpeta", scan.message()};
        content.titled = true;
        content.buttonTitle = "Volver a elegir carpeta…";
        content.action = EmptyStateAction::chooseFolder;
        break;
    case InboxEmptyState::partialAccess:
        content.lines = {"Hay archivos o carpetas sin acceso.",
                         "Vuelve a elegir la carpeta para autorizar su lectura."};
        content.buttonTitle = "Elegir carpeta…";
        content.action = EmptyStateAction::chooseFolder;
        break;
    case InboxEmptyState::stopped:
        content.lines = {"La lectura se detuvo."};
        content.buttonTitle = "Reanudar lectura";
        content.action = EmptyStateAction::resumeReading;
        break;
    case InboxEmptyState::upToDate:
        content.lines = {"Buzón al día",
                         scannedNothing
                             ? "Elige una carpeta con fotografías o vídeos, como JPG, PNG o HEIC."
                             : "Las fotos organizadas ya salieron del buzón. Selecciona un periodo en "
                               "la línea de tiempo para consultarlas."};
        content.titled = true;
        break;
    case InboxEmptyState::noPeriod:
        content.lines = {"Selecciona un año, mes, semana, día, hora o minuto en la línea de tiempo para "
                         "consultar sus fotos."};
        break;
    case InboxEmptyState::emptyPeriod:
        content.lines = {"No hay fotografías en este periodo. Vuelve al buzón para agregar algunas."};
        break;
    }
    return content;
}

InboxListParts inboxListParts(bool inboxMode, bool hasInboxFolder, const FolderPreviewState& scan,
                              bool listEmpty, const std::string& query, bool hasPeriod)
{
    InboxListParts parts;
    // Without an inbox folder, a failed scan suppresses the prompt. With an empty list and no
    // query, the flow then reaches the failed state, whose button chooses a folder.
    const bool lostInbox = scan.kind() == FolderPreviewState::Kind::failed;
    parts.folderPrompt = inboxMode && !hasInboxFolder && !lostInbox;
    // The prompt already explains the empty list, so both are not shown together.
    if (listEmpty && !parts.folderPrompt) {
        parts.emptyState = chooseEmptyState(query, inboxMode, scan, hasPeriod);
    }
    parts.folderStatus = inboxMode && hasInboxFolder;
    return parts;
}

// Builds the sentence in three agreeing parts: the counts, the verb and the advice. Two files and
// one folder give "2 archivos y 1 carpeta no se muestran", followed by the masculine plural
// advice.
std::string nonUtf8NamesText(const FolderPreviewState& scan)
{
    // Until the scan is ready, no line is given, even if some names have already been counted.
    if (scan.kind() != FolderPreviewState::Kind::ready) {
        return {};
    }
    const std::int64_t files = scan.nonUtf8Files();
    const std::int64_t folders = scan.nonUtf8Folders();
    if (files + folders == 0) {
        return {};
    }
    std::string text;
    if (files >= 1) {
        text = countedNoun(files, "archivo", "archivos");
    }
    if (folders >= 1) {
        // The joining " y " is added only when files were written before it.
        text += (text.empty() ? "" : " y ") + countedNoun(folders, "carpeta", "carpetas");
    }
    // Agreement depends on the sum: one file plus one folder is already plural.
    const bool one = files + folders == 1;
    text += one ? " no se muestra: su nombre no es UTF-8 válido. "
                : " no se muestran: sus nombres no son UTF-8 válidos. ";
    // Folders alone take the feminine form and the advice speaks of their photos. Past this branch
    // at least one file exists, so a total of one must be that file.
    if (files == 0) {
        return text + (one ? "Renómbrala" : "Renómbralas") + " para organizar sus fotos.";
    }
    return text + (one ? "Renómbralo para organizarlo." : "Renómbralos para organizarlos.");
}

std::string abbreviateHome(const std::string& path, const std::string& home)
{
    std::string base = home;
    // Drops trailing slashes so that "/home/al/" and "/home/al" behave alike; the size check
    // leaves a lone "/" in place.
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    // An empty home would match every path and turn "/srv" into "~/srv"; a home of "/" would turn
    // the root itself into "~".
    if (base.empty() || base == "/" || path.compare(0, base.size(), base) != 0) {
        return path;
    }
    // This precedes the separator test, which would find no "/" at the end and return the home
    // folder unshortened.
    if (path.size() == base.size()) {
        return "~";
    }
    if (path[base.size()] != '/') {
        return path; // "/home/alba" is not inside "/home/al"
    }
    return "~" + path.substr(base.size());
}

std::string folderBarText(bool inboxMode, const std::optional<std::filesystem::path>& inboxFolder,
                          const std::optional<std::filesystem::path>& libraryFolder, const std::string& home)
{
    // Both branches are lvalues of the same type, so the reference binds to the chosen argument
    // without a copy.
    const std::optional<std::filesystem::path>& folder = inboxMode ? inboxFolder : libraryFolder;
    if (!folder) {
        return "Ninguna carpeta elegida";
    }
    return abbreviateHome(folder->string(), home);
}

bool automaticArrangementEnabled(const InboxControlState& state)
{
    return !state.inboxEmpty && !state.reading && !state.organizing && !state.loadingStaging;
}

// Reading does not block this, unlike automaticArrangementEnabled, so another folder can be chosen
// during a scan.
bool fileWorkEnabled(const InboxControlState& state)
{
    return !state.organizing && !state.loadingStaging;
}

ReadingControl readingControl(bool reading, bool hasInboxFolder)
{
    // A running read takes precedence, so stop is offered even when no inbox folder is set.
    if (reading) {
        return ReadingControl::stop;
    }
    return hasInboxFolder ? ReadingControl::reload : ReadingControl::none;
}

std::string onlySelectedTitle(std::size_t count)
{
    return "Solo seleccionadas (" + std::to_string(count) + ")";
}

std::string wholeInboxTitle(std::size_t count)
{
    return "Todo el buzón (" + std::to_string(count) + ")";
}

} // namespace ulv
