// What the organisation preview, the change history, the capture-date details and the learned
// destinations sheets write for their records.

#include "inbox/SheetTexts.h"
#include "StoreTestSupport.h"
#include "organizer/MoveChecks.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

// The number counts seconds from 1 January 2001 UTC: 604713600 / 86400 is 6999 days, which ends on
// 1 March 2020.
constexpr Date kFirstOfMarch2020 = Date{604713600.0}; // 1 March 2020 00:00 UTC

// Destination and assigned date stay at March 2020 whatever original date is passed. std::nullopt
// for both the date and its source makes the undated item.
ImportItem item(const std::string& name, std::optional<std::string> originalDate,
                std::optional<std::string> source, std::int64_t bytes)
{
    ImportItem result;
    result.source = "/home/ana/Buzón/" + name;
    result.destination = "/home/ana/Fotos/2020/03/" + name;
    result.originalDate = std::move(originalDate);
    result.assigned = kFirstOfMarch2020;
    result.dateSource = std::move(source);
    result.sourceBytes = bytes;
    return result;
}

// Both modes are tested on the same two files, a.jpg with a date and b.png without one. The
// capture summary still counts two dated files, since it goes by the number of items.
ImportPlan plan(ImportDateMode mode, DropPrecision precision, std::size_t skipped)
{
    ImportPlan result;
    result.root = "/home/ana/Fotos";
    result.target = kFirstOfMarch2020;
    result.precision = precision;
    result.dateMode = mode;
    // The sizes add up to 1500000 + 500000 = 2000000 bytes, the total behind the backup and
    // extra-space expectations.
    result.items = {item("a.jpg", "2019:07:04 18:30:00", "EXIF · DateTimeOriginal", 1500000),
                    item("b.png", std::nullopt, std::nullopt, 500000)};
    for (std::size_t index = 0; index < skipped; ++index) {
        result.skipped.push_back(SkippedImportItem{Uuid::random(),
                                                   "/home/ana/Buzón/s" + std::to_string(index) + ".jpg",
                                                   "No tiene fecha de captura."});
    }
    return result;
}

TEST(PreviewTexts, TheTwoFacesOfThePlan)
{
    const ImportPlan assignedPlan = plan(ImportDateMode::assignedDate, DropPrecision::day, 0);
    const PreviewTexts assigned = previewTexts(assignedPlan, 5000000);
    EXPECT_FALSE(assigned.captureMode);
    EXPECT_EQ(assigned.title, "Llevar fotografías a esta fecha");
    EXPECT_EQ(assigned.summary, "2 archivos · 1 mar 2020 00:00");
    EXPECT_EQ(assigned.confirmTitle, "Mover y actualizar fechas");
    EXPECT_EQ(assigned.explanation,
              "Se moverán los originales a Año/Mes y se reescribirá su fecha de captura. Antes se "
              "guardará y verificará un respaldo recuperable.");
    // The mode is an argument because the item does not carry it: the same a.jpg gets another date
    // line under the capture plan below.
    const PreviewItemLines first = previewItemLines(assignedPlan.items[0], assigned.captureMode);
    EXPECT_EQ(first.fileName, "a.jpg");
    EXPECT_EQ(first.dateLine, "2019:07:04 18:30:00 → 1 mar 2020 00:00:00");
    EXPECT_EQ(first.sourceLine, "EXIF · DateTimeOriginal");
    EXPECT_EQ(first.destination, "/home/ana/Fotos/2020/03/a.jpg");
    const PreviewItemLines second = previewItemLines(assignedPlan.items[1], assigned.captureMode);
    EXPECT_EQ(second.dateLine, "Sin fecha → 1 mar 2020 00:00:00");
    EXPECT_EQ(second.sourceLine, "Fecha asignada manualmente");
    EXPECT_EQ(assigned.backup, "Respaldo: " + formatByteCount(2000000));
    // Three times the 2000000 bytes of the items. The expected values go through formatByteCount
    // too, so these lines pin the amounts and not how a size is written.
    EXPECT_EQ(assigned.extraSpace, "Espacio adicional máximo: " + formatByteCount(6000000));
    EXPECT_EQ(assigned.freeSpace, "Disponible en destino: " + formatByteCount(5000000));
    EXPECT_EQ(assigned.destination, "Destino: /home/ana/Fotos");
    // A drop that leaves unreadable files behind says so beside the count of those that move.
    for (const auto& [skipped, summary] :
         {std::pair{std::size_t{1}, "2 archivos · 1 mar 2020 00:00 · 1 permanece en el buzón"},
          std::pair{std::size_t{2}, "2 archivos · 1 mar 2020 00:00 · 2 permanecen en el buzón"}}) {
        // With nothing skipped the assigned summary ends at the date, as checked above. From one
        // file on a third part is added, whose verb follows the number.
        EXPECT_EQ(previewTexts(plan(ImportDateMode::assignedDate, DropPrecision::day, skipped), 0).summary,
                  summary);
    }

    // Month precision is chosen so that the missing precision note can be put down to the mode:
    // with assigned dates the same precision does give a note.
    const ImportPlan capturePlan = plan(ImportDateMode::captureMetadata, DropPrecision::month, 1);
    const PreviewTexts capture = previewTexts(capturePlan, std::nullopt);
    EXPECT_EQ(capture.title, "Acomodar por fecha de captura");
    EXPECT_EQ(capture.summary, "2 archivos con fecha · 1 permanece en el buzón");
    EXPECT_EQ(capture.confirmTitle, "Mover por fecha de captura");
    // The line shows the item's assigned date and not its 2019 original text, so a capture plan
    // has to carry the capture date in assigned.
    EXPECT_EQ(previewItemLines(capturePlan.items[0], capture.captureMode).dateLine,
              "Captura: 1 mar 2020 00:00:00 · se conserva");
    EXPECT_FALSE(capture.precisionNote) << "never in capture mode";
    EXPECT_FALSE(capture.freeSpace) << "left out when the volume cannot tell";
    EXPECT_EQ(skippedLine(capturePlan.skipped[0]), "s0.jpg · No tiene fecha de captura.");
    // Unlike the assigned summary, this one states the count at zero as well, and zero takes the
    // plural.
    for (const std::size_t skipped : {std::size_t{0}, std::size_t{2}}) {
        EXPECT_EQ(previewTexts(plan(ImportDateMode::captureMetadata, DropPrecision::day, skipped), 0).summary,
                  "2 archivos con fecha · " + std::to_string(skipped) + " permanecen en el buzón");
    }
}

TEST(PreviewTexts, PrecisionNoteAlbumNoteAndAnEmptyPlan)
{
    for (const DropPrecision precision : {DropPrecision::year, DropPrecision::month, DropPrecision::week,
                                          DropPrecision::day, DropPrecision::hour, DropPrecision::minute}) {
        const bool coarse = precision == DropPrecision::year || precision == DropPrecision::month;
        EXPECT_EQ(previewTexts(plan(ImportDateMode::assignedDate, precision, 0), 0).precisionNote.has_value(),
                  coarse)
            << rawValue(precision);
    }
    ImportPlan album = plan(ImportDateMode::assignedDate, DropPrecision::day, 0);
    EXPECT_FALSE(previewTexts(album, 0).albumNote);
    // An empty name counts as no album, the same as an unset one.
    album.personalGroupName = "";
    EXPECT_FALSE(previewTexts(album, 0).albumNote);
    album.personalGroupName = "Boda de Ana";
    EXPECT_EQ(previewTexts(album, 0).albumNote, "Se añadirá al álbum «Boda de Ana»");

    ImportPlan empty = plan(ImportDateMode::captureMetadata, DropPrecision::day, 0);
    empty.items.clear();
    const PreviewTexts none = previewTexts(empty, 0);
    EXPECT_EQ(none.summary, "0 archivos con fecha · 0 permanecen en el buzón");
    ImportPlan single = plan(ImportDateMode::assignedDate, DropPrecision::day, 0);
    // Cutting the list to a.jpg gives the singular. In capture mode the two numbers inflect apart:
    // archivo follows the one item, permanecen the zero skipped.
    single.items.resize(1);
    EXPECT_EQ(previewTexts(single, 0).summary, "1 archivo · 1 mar 2020 00:00");
    single.dateMode = ImportDateMode::captureMetadata;
    EXPECT_EQ(previewTexts(single, 0).summary, "1 archivo con fecha · 0 permanecen en el buzón");
    EXPECT_EQ(none.backup, "Respaldo: " + formatByteCount(0));
    EXPECT_EQ(none.extraSpace, "Espacio adicional máximo: " + formatByteCount(0));
}

// The state is a plain string, so a test can pass one outside the named states, such as otro. The
// records differ by their index and share their folders.
ChangeJournal journal(std::string state, std::size_t records)
{
    ChangeJournal result;
    result.id = Uuid::random();
    result.created = kFirstOfMarch2020;
    result.state = std::move(state);
    for (std::size_t index = 0; index < records; ++index) {
        ChangeRecord record;
        record.source = "/home/ana/Buzón/f" + std::to_string(index) + ".jpg";
        record.destination = "/home/ana/Fotos/2020/03/f" + std::to_string(index) + ".jpg";
        result.records.push_back(record);
    }
    return result;
}

TEST(HistoryTexts, BadgesPreviewLinesAndTheRemainder)
{
    struct Badge
    {
        const char* state;
        const char* text;
        bool accent;
        bool restorable;
    };
    // Of these states, restored alone loses the accent and the restore offer. A change left at
    // preparing or committing, or in an unknown state, asks for revision and can still be
    // restored.
    for (const Badge b :
         {Badge{"complete", "Completada", true, true}, Badge{"restored", "Restaurada", false, false},
          Badge{"committing", "Requiere revisión", true, true},
          Badge{"preparing", "Requiere revisión", true, true},
          Badge{"otro", "Requiere revisión", true, true}}) {
        EXPECT_EQ(journalBadge(b.state).text, b.text);
        EXPECT_EQ(journalBadge(b.state).accent, b.accent);
        EXPECT_EQ(restoreOffered(journal(b.state, 1)), b.restorable) << b.state;
    }
    // The preview stops at three lines and the remainder covers the rest: 10 records give 3 lines
    // and 10 - 3 = 7 more. Three records sit on the edge, shown whole with no remainder.
    struct Remainder
    {
        std::size_t records;
        std::size_t lines;
        std::optional<std::string> more;
    };
    for (const Remainder& r : {Remainder{0, 0, std::nullopt}, Remainder{3, 3, std::nullopt},
                               Remainder{4, 3, "y 1 más"}, Remainder{10, 3, "y 7 más"}}) {
        const ChangeJournal j = journal("complete", r.records);
        EXPECT_EQ(recordPreviewLines(j).size(), r.lines) << r.records;
        EXPECT_EQ(remainderText(j), r.more) << r.records;
    }
    EXPECT_EQ(recordPreviewLines(journal("complete", 1)).front(), "f0.jpg → /home/ana/Fotos/2020/03");
    // rfind with position 0 matches at the start or not at all, so this is a prefix test; what
    // follows the count is left unchecked.
    EXPECT_EQ(journal("complete", 1).label().rfind("1 archivo · ", 0), 0u);
    EXPECT_EQ(journal("complete", 2).label().rfind("2 archivos · ", 0), 0u);
    EXPECT_EQ(journal("complete", 0).label().rfind("0 archivos · ", 0), 0u);
}

// The candidates and the capture text are set apart, so a photo can have candidates and no capture
// text. The date source stays the same whatever the candidates say.
PhotoAsset withCandidates(std::vector<CaptureDateCandidate> candidates,
                          std::optional<std::string> captureText)
{
    PhotoAsset photo = test::makeAsset("Buzón/2020/IMG_0001.jpg", std::move(captureText));
    photo.original.dateSource = "EXIF · DateTimeOriginal";
    photo.original.captureCandidates = std::move(candidates);
    return photo;
}

TEST(CaptureDetailsTexts, CandidatesTheirDatesZonesAndDisagreement)
{
    const CaptureDetailsTexts agree = captureDetailsTexts(
        withCandidates({{"2020:05:01 10:00:00", "EXIF · DateTimeOriginal", "+02:00", false},
                        {"2020:05:01 00:00:00", "IPTC · DateCreated", std::nullopt, true}},
                       "2020:05:01 10:00:00"));
    EXPECT_EQ(agree.fileName, "IMG_0001.jpg");
    // A date without an hour is compared by its day: 1 May at 10:00 and a date-only 1 May agree,
    // although the second text holds 00:00:00.
    EXPECT_FALSE(agree.conflictNote);
    ASSERT_EQ(agree.rows.size(), 2u);
    EXPECT_EQ(agree.rows[0].source, "EXIF · DateTimeOriginal · mostrada en la línea de tiempo");
    EXPECT_EQ(agree.rows[0].date, "1 may 2020 10:00:00") << "the hour written in the text, the zone apart";
    EXPECT_EQ(agree.rows[0].zone, "Zona: +02:00");
    EXPECT_EQ(agree.rows[1].source, "IPTC · DateCreated");
    // The date-only flag decides the form: the stored zeros are not shown as midnight, the hour is
    // called unknown.
    EXPECT_EQ(agree.rows[1].date, "1 de mayo de 2020 · hora desconocida");
    EXPECT_FALSE(agree.rows[1].zone);
    EXPECT_FALSE(agree.summary);
    EXPECT_EQ(agree.fileDateNote,
              "La fecha de creación del archivo en el gestor de archivos no se usa como fecha de captura.");

    struct Disagreement
    {
        const char* second;
        bool dateOnly;
        bool conflict;
    };
    // With hours on both sides, one second is enough for a conflict. The date-only candidate
    // conflicts because its day is the next one, not because of its zeros.
    for (const Disagreement d :
         {Disagreement{"2020:05:01 10:00:00", false, false}, Disagreement{"2020:05:01 10:00:01", false, true},
          Disagreement{"2020:05:01 11:00:00", false, true},
          Disagreement{"2020:05:02 00:00:00", true, true}}) {
        const CaptureDetailsTexts texts = captureDetailsTexts(
            withCandidates({{"2020:05:01 10:00:00", "EXIF · DateTimeOriginal", std::nullopt, false},
                            {d.second, "XMP · CreateDate", std::nullopt, d.dateOnly}},
                           "2020:05:01 10:00:00"));
        EXPECT_EQ(texts.conflictNote.has_value(), d.conflict) << d.second;
        EXPECT_EQ(texts.rows[1].source, "XMP · CreateDate") << "only the first row is the timeline's";
    }

    // 30 February has the right shape but is no calendar day, so the text for a missing date
    // stands in; the date-only flag still adds the unknown hour.
    const CaptureDetailsTexts unparsable = captureDetailsTexts(
        withCandidates({{"2020:02:30 00:00:00", "IPTC · DateCreated", std::nullopt, true}}, std::nullopt));
    EXPECT_EQ(unparsable.rows[0].date, "Sin fecha de captura · hora desconocida");

    // Without candidates a summary takes the place of the rows: the source and the raw capture
    // text, or advice on assigning a date when there is none.
    PhotoAsset textOnly = test::makeAsset("a.jpg", "2020:05:01 10:00:00");
    textOnly.original.dateSource = "XMP · DateCreated";
    EXPECT_EQ(captureDetailsTexts(textOnly).summary, "XMP · DateCreated: 2020:05:01 10:00:00");
    EXPECT_EQ(captureDetailsTexts(test::makeAsset("b.jpg")).summary,
              "No hay fecha de captura en los metadatos. Puedes asignarla arrastrando la foto a una fecha.");
}

TEST(LearnedTexts, CardAndFooter)
{
    PlacementSuggestion suggestion;
    suggestion.sourceFolder = "/home/ana/Buzón/Viaje";
    suggestion.date = kFirstOfMarch2020;
    suggestion.precision = DropPrecision::month;
    suggestion.examples = 7;
    // Month precision reduces 1 March 2020 to its month and year. The number of examples stays out
    // of this text; examplesText takes it as an argument.
    EXPECT_EQ(rememberedDestinationText(suggestion), "Destino recordado: marzo 2020");
    EXPECT_EQ(examplesText(7),
              "Basado en 7 fotografías que colocaste en ese periodo desde esta misma carpeta.");
    EXPECT_EQ(pendingPhotosText(3), "3 pendientes");
    EXPECT_EQ(learnedFooterText(0), "0 decisiones recordadas · solo en esta cuenta");
    // One of anything reads in the singular.
    EXPECT_EQ(examplesText(1),
              "Basado en 1 fotografía que colocaste en ese periodo desde esta misma carpeta.");
    EXPECT_EQ(pendingPhotosText(1), "1 pendiente");
    EXPECT_EQ(learnedFooterText(1), "1 decisión recordada · solo en esta cuenta");
}

} // namespace
} // namespace ulv
