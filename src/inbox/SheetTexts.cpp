/*
 * Prepares the text of the inbox sheets: the preview of an import plan, the journal of past
 * changes, the capture details of a photo and the remembered placements. Each function reads a
 * finished record and returns strings or small structs; nothing is moved, restored or saved here.
 * Dates are formatted through the shared PhotoDateCache and counts through countedNoun, which
 * keeps wording consistent between sheets. An import preview combines previewTexts for the whole
 * plan with previewItemLines and skippedLine for its entries.
 */
#include "inbox/SheetTexts.h"
#include "store/CountedNoun.h"

#include "catalog/CaptureCandidates.h"
#include "catalog/PhotoDateCache.h"
#include "inbox/InboxTexts.h"
#include "organizer/MoveChecks.h"
#include "store/TimelinePeriod.h"

#include <limits>

namespace ulv {
namespace {

constexpr std::string_view kTargetFormat = "d MMM yyyy HH:mm";
// Includes seconds, unlike kTargetFormat, so assigned dates within the same minute can be told
// apart.
constexpr std::string_view kAssignedFormat = "d MMM yyyy HH:mm:ss";

std::string fileNameOf(const std::filesystem::path& path)
{
    return path.filename().string();
}

std::string formatted(Date date, std::string_view format)
{
    return PhotoDateCache::shared().formatDisplayDate(date, format);
}

std::string remainingInInbox(std::size_t skipped)
{
    return countedNoun(skipped, "permanece en el buzón", "permanecen en el buzón");
}

} // namespace

// captureMode should match the plan's date mode, as previewTexts derives it; otherwise a line
// could claim that a date is kept while the summary announces a rewrite.
PreviewItemLines previewItemLines(const ImportItem& item, bool captureMode)
{
    PreviewItemLines lines;
    lines.fileName = fileNameOf(item.source);
    const std::string assigned = formatted(item.assigned, kAssignedFormat);
    // Capture mode shows a single date, because it is kept. The other mode shows old and new, with
    // "Sin fecha" standing for a missing original.
    lines.dateLine = captureMode ? "Captura: " + assigned + " · se conserva"
                                 : item.originalDate.value_or("Sin fecha") + " → " + assigned;
    lines.sourceLine = item.dateSource.value_or("Fecha asignada manualmente");
    lines.destination = item.destination.string();
    return lines;
}

std::string skippedLine(const SkippedImportItem& skipped)
{
    return fileNameOf(skipped.source) + " · " + skipped.reason;
}

// The date mode selects the wording, and the notes and space figures that follow are common to
// both modes. Optional lines keep their default value when their condition fails.
PreviewTexts previewTexts(const ImportPlan& plan, std::optional<std::int64_t> freeSpace)
{
    PreviewTexts texts;
    texts.captureMode = plan.dateMode == ImportDateMode::captureMetadata;
    if (texts.captureMode) {
        texts.title = "Acomodar por fecha de captura";
        // The number left in the inbox is stated here even when it is zero; the other mode adds it
        // only when something was skipped.
        texts.summary = countedNoun(plan.items.size(), "archivo", "archivos") + " con fecha · " +
                        remainingInInbox(plan.skipped.size());
        texts.explanation =
            "Se moverá cada original a su Año/Mes usando la fecha de captura de sus metadatos. "
            "Se conservarán sus bytes y fechas, con un respaldo verificado antes de moverlo.";
        texts.confirmTitle = "Mover por fecha de captura";
    } else {
        texts.title = "Llevar fotografías a esta fecha";
        texts.summary = countedNoun(plan.items.size(), "archivo", "archivos") + " · " +
                        formatted(plan.target, kTargetFormat);
        if (!plan.skipped.empty()) {
            texts.summary += " · " + remainingInInbox(plan.skipped.size());
        }
        texts.explanation =
            "Se moverán los originales a Año/Mes y se reescribirá su fecha de captura. Antes se "
            "guardará y verificará un respaldo recuperable.";
        texts.confirmTitle = "Mover y actualizar fechas";
        // A year or month does not fix a day, so the note explains how each file gets its exact
        // date. With a month target of February, an original day 31 has to be adjusted.
        if (plan.precision == DropPrecision::year || plan.precision == DropPrecision::month) {
            texts.precisionNote =
                "Conservamos el día y la hora cuando existen; el día se ajusta si no existe en el "
                "mes elegido. La fecha exacta de cada archivo aparece debajo.";
        }
    }
    // A present but empty name is treated like no name, which avoids an album note with empty
    // quotes.
    if (plan.personalGroupName && !plan.personalGroupName->empty()) {
        texts.albumNote = "Se añadirá al álbum «" + *plan.personalGroupName + "»";
    }
    texts.afterNote =
        "Al terminar, saldrán del buzón. Selecciona su periodo en la línea de tiempo para verlas "
        "con marco magenta.";
    const std::int64_t backup = plan.totalBytes();
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    texts.backup = "Respaldo: " + formatByteCount(backup);
    // The maximum is three times the backup, so 2 GB of originals announce 6 GB. The comparison
    // comes before the product because signed overflow is undefined; a total above a third of the
    // largest value shows that largest value instead.
    texts.extraSpace =
        "Espacio adicional máximo: " + formatByteCount(backup > kLargest / 3 ? kLargest : backup * 3);
    // Unknown free space leaves the line out, whereas a known value of zero is still shown.
    if (freeSpace) {
        texts.freeSpace = "Disponible en destino: " + formatByteCount(*freeSpace);
    }
    texts.destination = "Destino: " + plan.root.string();
    return texts;
}

// Any state other than restored or complete, including an unrecognised one, falls through to
// "Requiere revisión". The flag is false only for restored, the same condition under which
// restoreOffered refuses.
JournalBadge journalBadge(std::string_view state)
{
    if (state == journal_state::restored) {
        return {"Restaurada", false};
    }
    if (state == journal_state::complete) {
        return {"Completada", true};
    }
    return {"Requiere revisión", true};
}

std::vector<std::string> recordPreviewLines(const ChangeJournal& journal)
{
    std::vector<std::string> lines;
    // Shows at most three records. remainderText relies on the same limit: four records give three
    // lines and "y 1 más", while three give no remainder. Change both together.
    for (std::size_t index = 0; index < journal.records.size() && index < 3; ++index) {
        const ChangeRecord& record = journal.records[index];
        lines.push_back(fileNameOf(record.source) + " → " + record.destination.parent_path().string());
    }
    return lines;
}

std::optional<std::string> remainderText(const ChangeJournal& journal)
{
    if (journal.records.size() < 4) {
        return std::nullopt;
    }
    return "y " + std::to_string(journal.records.size() - 3) + " más";
}

// Offered for incomplete journals too, not just complete ones.
bool restoreOffered(const ChangeJournal& journal)
{
    return journal.state != journal_state::restored;
}

CaptureDetailsTexts captureDetailsTexts(const PhotoAsset& photo)
{
    CaptureDetailsTexts texts;
    const std::size_t slash = photo.relativePath.rfind('/');
    texts.fileName = slash == std::string::npos ? photo.relativePath : photo.relativePath.substr(slash + 1);
    // A missing list becomes an empty one, so the conflict check and the loop need no special case
    // and the summary below takes over.
    const std::vector<CaptureDateCandidate> candidates =
        photo.original.captureCandidates.value_or(std::vector<CaptureDateCandidate>{});
    if (hasDateConflict(candidates)) {
        texts.conflictNote =
            "Hay fechas distintas en los metadatos. El acomodo automático deja esta foto "
            "pendiente. Revisa cuál es correcta y arrástrala al periodo elegido para confirmar el "
            "cambio.";
    }
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const CaptureDateCandidate& candidate = candidates[index];
        CandidateRow row;
        // The first candidate is marked as the one the timeline shows, so the order of the list
        // matters and must not be changed for display.
        row.source = candidate.source + (index == 0 ? " · mostrada en la línea de tiempo" : "");
        // A candidate whose text does not parse still gets a row, which keeps its source visible.
        const std::optional<Date> date = PhotoDateCache::shared().parseCaptureDate(candidate.text);
        // A date without a time is written without hours, since a formatted midnight would look
        // like a real capture time.
        if (candidate.dateOnly) {
            row.date =
                (date ? formatted(*date, "d 'de' MMMM 'de' yyyy") : std::string("Sin fecha de captura")) +
                " · hora desconocida";
        } else {
            row.date = date ? formatted(*date, kAssignedFormat) : std::string("Sin fecha de captura");
        }
        if (candidate.offset) {
            row.zone = "Zona: " + *candidate.offset;
        }
        texts.rows.push_back(std::move(row));
    }
    // Without candidates there are no rows. If capture text exists, the summary pairs its display
    // form with the raw text, so an unreadable value can still be seen; otherwise it suggests
    // assigning a date.
    if (candidates.empty()) {
        texts.summary = photo.original.captureText
                            ? photo.original.captureDisplayText() + ": " + *photo.original.captureText
                            : std::string("No hay fecha de captura en los metadatos. Puedes asignarla "
                                          "arrastrando la foto a una fecha.");
    }
    texts.fileDateNote =
        "La fecha de creación del archivo en el gestor de archivos no se usa como fecha de captura.";
    return texts;
}

std::string learnedFooterText(std::size_t placements)
{
    return countedNoun(placements, "decisión recordada", "decisiones recordadas") + " · solo en esta cuenta";
}

std::string pendingPhotosText(std::size_t photos)
{
    return countedNoun(photos, "pendiente", "pendientes");
}

std::string rememberedDestinationText(const PlacementSuggestion& suggestion)
{
    // The temporary period exists only to borrow its title, so the destination is worded at the
    // remembered precision.
    return "Destino recordado: " + TimelinePeriod(suggestion.date, suggestion.precision).title();
}

std::string examplesText(std::int64_t examples)
{
    // Only exactly one takes the singular; zero reads "0 fotografías".
    return "Basado en " + std::to_string(examples) + (examples == 1 ? " fotografía" : " fotografías") +
           " que colocaste en ese periodo desde esta misma carpeta.";
}

} // namespace ulv
