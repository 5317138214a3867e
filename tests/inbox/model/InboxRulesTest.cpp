// The browser's rules without a store: filters, search text, group keys and their order, the
// selection after a click, drag payloads, and the texts of tiles, legend, empty states and the
// folder bar.

#include "StoreTestSupport.h"
#include "inbox/InboxBrowserRules.h"
#include "inbox/InboxFilter.h"
#include "inbox/InboxTexts.h"
#include "platform/IcuDates.h"
#include "store/StoreTypes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

using test::makeAsset;

// With dateOnly set, the text still carries "00:00:00", but that part stands for an unknown time
// and must not be compared as midnight.
CaptureDateCandidate candidate(std::string text, std::string source, bool dateOnly = false)
{
    return CaptureDateCandidate{std::move(text), std::move(source), std::nullopt, dateOnly};
}

// Without candidates the field stays as makeAsset left it, and is not set to an empty list. The
// verified flag has three states: unset, false and true; only false marks the date as doubtful.
// The date source is filled in even for a photo without a date, so a status of "Sin fecha" shows
// that the missing date wins over the source.
PhotoAsset photoWith(std::optional<std::string> captureText,
                     std::vector<CaptureDateCandidate> candidates = {},
                     std::optional<bool> verified = std::nullopt)
{
    PhotoAsset photo = makeAsset("Buzón/foto.jpg", std::move(captureText));
    if (!candidates.empty()) {
        photo.original.captureCandidates = std::move(candidates);
    }
    photo.original.dateMetadataVerified = verified;
    photo.original.dateSource = "EXIF · DateTimeOriginal";
    return photo;
}

// One photo with the filters it must match and the status its tile must show. The three filter
// flags are separate because they are not exclusive: a photo can be undated and in conflict at
// once.
struct FilterCase
{
    const char* name;
    PhotoAsset photo;
    bool dated;
    bool undated;
    bool conflicts;
    const char* status;
    // Not the same as conflicts: a date marked as unverified falls under that filter and has the
    // same status text, but its tile does not report a conflict. Only disagreeing candidates do
    // that.
    bool orange;
};

TEST(InboxFilters, EachPhotoFallsUnderTheFiltersItsDatesCallFor)
{
    // A photo counts as dated only if its capture text parses and nothing speaks against it. Month
    // 13 does not parse, and the candidates do not step in for it even though they agree. Two full
    // times disagree from one second on, while a day without time agrees with any time of that
    // same day, so 10:00:00 beside a date-only 15 March is no conflict.
    const std::vector<FilterCase> cases = {
        {"one date",
         photoWith("2024:03:15 10:00:00", {candidate("2024:03:15 10:00:00", "EXIF · DateTimeOriginal")}),
         true, false, false, "EXIF · DateTimeOriginal", false},
        {"no date", photoWith(std::nullopt), false, true, false, "Sin fecha", false},
        {"a capture text that does not parse, agreeing candidates",
         photoWith("2024:13:45 10:00:00", {candidate("2024:03:15 10:00:00", "EXIF · DateTimeOriginal"),
                                           candidate("2024:03:15 10:00:00", "XMP · CreateDate")}),
         false, true, false, "Sin fecha", false},
        {"candidates an hour apart",
         photoWith("2024:03:15 10:00:00", {candidate("2024:03:15 10:00:00", "EXIF · DateTimeOriginal"),
                                           candidate("2024:03:15 11:00:00", "XMP · CreateDate")}),
         false, false, true, "Revisar fechas", true},
        {"candidates one second apart",
         photoWith("2024:03:15 10:00:00", {candidate("2024:03:15 10:00:00", "EXIF · DateTimeOriginal"),
                                           candidate("2024:03:15 10:00:01", "XMP · CreateDate")}),
         false, false, true, "Revisar fechas", true},
        {"a day without time beside a time of that day",
         photoWith("2024:03:15 10:00:00", {candidate("2024:03:15 10:00:00", "EXIF · DateTimeOriginal"),
                                           candidate("2024:03:15 00:00:00", "IPTC · DateCreated", true)}),
         true, false, false, "EXIF · DateTimeOriginal", false},
        {"unverified date", photoWith("2024:03:15 10:00:00", {}, false), false, false, true, "Revisar fechas",
         false},
        {"verified flag set", photoWith("2024:03:15 10:00:00", {}, true), true, false, false,
         "EXIF · DateTimeOriginal", false},
        {"no date and conflicting candidates",
         photoWith(std::nullopt, {candidate("2024:03:15 10:00:00", "EXIF · DateTimeOriginal"),
                                  candidate("2023:01:01 10:00:00", "XMP · CreateDate")}),
         false, true, true, "Revisar fechas", true},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(matches(InboxFilter::all, c.photo));
        EXPECT_EQ(matches(InboxFilter::dated, c.photo), c.dated);
        EXPECT_EQ(matches(InboxFilter::undated, c.photo), c.undated);
        EXPECT_EQ(matches(InboxFilter::conflicts, c.photo), c.conflicts);
        // No period is passed, because the status and the conflict mark depend on the dates alone.
        const TileFacts facts = tileFacts(c.photo, std::nullopt);
        // A conflict takes precedence over a missing date: the last row is undated as well, yet
        // its status is "Revisar fechas".
        EXPECT_EQ(facts.statusText, c.status);
        EXPECT_EQ(facts.conflict, c.orange);
    }
}

TEST(InboxFilters, TitlesInChipOrderAndBack)
{
    std::vector<std::string> titles;
    // The array's order is the order of the chips, so moving an entry changes what the user sees
    // and breaks the comparison of titles below.
    for (const InboxFilter filter : kAllInboxFilters) {
        titles.emplace_back(title(filter));
        // Each title must lead back to its own filter, which also means that no two filters may
        // share a title.
        EXPECT_EQ(inboxFilterFromTitle(title(filter)), filter);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Todos", "Con fecha", "Sin fecha", "Revisar fechas"}));
    EXPECT_FALSE(inboxFilterFromTitle("todos"));
}

TEST(InboxGroups, KeysAtEachLevelAreTheStartOfTheirIntervalInUtc)
{
    // Each finer level here extends the key of the level above it, so the day's key also names its
    // year, month and week. A key therefore stands alone as a group title.
    PhotoAsset march = makeAsset("a.jpg", "2024:03:15 10:00:00");
    EXPECT_EQ(groupKey(march, kGroupByYear), "2024");
    EXPECT_EQ(groupKey(march, kGroupByMonth), "2024 / marzo");
    // The week is Monday 11 March; its number is the es_MX formatter's.
    EXPECT_EQ(groupKey(march, kGroupByWeek), "2024 / marzo / Semana 11");
    EXPECT_EQ(groupKey(march, kGroupByDay), "2024 / marzo / Semana 11 / 15 viernes");
    // Late on the last day of a year is still that day and year, whatever the local zone.
    PhotoAsset lastNight = makeAsset("b.jpg", "2023:12:31 23:30:00");
    // Half an hour before midnight in UTC. A conversion to a zone east of it would give 1 January
    // 2024 and change both the year and the month.
    EXPECT_EQ(groupKey(lastNight, kGroupByYear), "2023");
    EXPECT_EQ(groupKey(lastNight, kGroupByMonth), "2023 / diciembre");
    // A missing capture text and one that does not parse are treated alike: at every level they
    // share the one group without a date.
    for (const auto& undated : {makeAsset("c.jpg"), makeAsset("d.jpg", "ayer")}) {
        // Counting up works because the levels are consecutive integers from year to day; a new
        // level has to keep that or these loops miss it.
        for (int level = kGroupByYear; level <= kGroupByDay; ++level) {
            EXPECT_EQ(groupKey(undated, level), "Sin fecha");
        }
    }
    // One object serves two photos and all levels in turn. Its answers must equal those of the
    // free function each time, whatever it was asked before.
    GroupKeys keys;
    for (int level = kGroupByYear; level <= kGroupByDay; ++level) {
        EXPECT_EQ(keys.key(march, level), groupKey(march, level));
        EXPECT_EQ(keys.key(lastNight, level), groupKey(lastNight, level));
    }
}

TEST(InboxGroups, TitlesSortDescendingAsText)
{
    std::vector<std::string> titles = {
        "2023 / diciembre",       "Sin fecha", "2024 / abril", "2024 / marzo", "2024 / marzo / Semana 10",
        "2024 / marzo / Semana 9"};
    // Characters are compared, not numbers: "9" is above "1", so week 9 comes before week 10. A
    // longer title comes before the one it starts with, so the weeks precede their plain month,
    // and "S" puts "Sin fecha" ahead of every year.
    std::sort(titles.begin(), titles.end(), compareGroupTitlesDescending);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Sin fecha", "2024 / marzo / Semana 9", "2024 / marzo / Semana 10",
                                        "2024 / marzo", "2024 / abril", "2023 / diciembre"}));
}

TEST(InboxSearch, FoldedFileNameAndTitleContainTheFoldedQuery)
{
    PhotoAsset cafe = makeAsset("2024/Café.jpg");
    PhotoAsset plainCafe = makeAsset("cafe.png");
    PhotoAsset beach = makeAsset("playa.jpg");
    beach.personal.title = "Vacaciones";
    // The searched text is the file name, one space and the title, in the case they were written
    // in; folding is left to the caller.
    EXPECT_EQ(searchText(beach), "playa.jpg Vacaciones");
    // The folder is dropped, so "2024" would not find this photo. The space stays even without a
    // title.
    EXPECT_EQ(searchText(cafe), "Café.jpg ");
    // Folds both sides and then looks for a plain substring. Folding only one of them would lose
    // either the capitals or the accents.
    const auto finds = [](const PhotoAsset& photo, const std::string& query) {
        return foldForSearch(searchText(photo)).find(foldForSearch(query)) != std::string::npos;
    };
    struct Case
    {
        const PhotoAsset* photo;
        const char* query;
        bool found;
    };
    // The query is neither trimmed nor split into words. A single space finds every photo because
    // of the separator, "jpg vacaciones" matches across it, and "playa vacaciones" fails because
    // ".jpg" stands between the words. " cafe" fails because nothing precedes the file name, and
    // "vacaciones " because nothing follows the title.
    const Case cases[] = {
        {&cafe, "cafe", true},
        {&plainCafe, "CAFÉ", true},
        {&beach, "jpg vacaciones", true},
        {&beach, " ", true},
        {&cafe, " ", true},
        {&cafe, " cafe", false},
        {&beach, "vacaciones ", false},
        {&beach, "playa vacaciones", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finds(*c.photo, c.query), c.found) << c.photo->relativePath << " / '" << c.query << "'";
    }
}

TEST(InboxSelection, ClickSelectsOneCtrlClickToggles)
{
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    const Uuid c = Uuid::random();
    using Set = std::unordered_set<Uuid>;
    // Without toggle the result is just the clicked photo, whatever was selected before. With
    // toggle only the clicked photo changes its state and the others stay as they were.
    struct Case
    {
        const char* name;
        Set before;
        Uuid clicked;
        bool toggle;
        Set after;
    };
    const Case cases[] = {
        {"plain click on nothing selected", {}, a, false, {a}},
        {"plain click replaces the selection", {a, b}, c, false, {c}},
        {"plain click on a selected photo keeps only it", {a, b}, a, false, {a}},
        {"Ctrl adds", {a}, b, true, {a, b}},
        {"Ctrl removes", {a, b}, b, true, {a}},
        {"Ctrl on the only selected photo empties", {a}, a, true, {}},
    };
    for (const Case& c0 : cases) {
        EXPECT_EQ(selectionAfterClick(c0.before, c0.clicked, c0.toggle), c0.after) << c0.name;
    }
}

TEST(InboxPayloads, TileCarriesItsSelectionOrItselfGroupCarriesAll)
{
    PhotoAsset a = makeAsset("a.jpg");
    PhotoAsset b = makeAsset("b.jpg");
    PhotoAsset c = makeAsset("c.jpg");
    // The set has no fixed order, so the ids in a tile's payload may come in any sequence. The
    // test reads them back into a set instead of comparing text.
    const std::unordered_set<Uuid> selection = {a.id, b.id, c.id};
    // Both scopes follow the same rules and differ only in the prefix, which tells the receiver
    // where the photos come from.
    for (const bool inbox : {true, false}) {
        const std::string prefix(inbox ? kStagingPayload : kPhotoPayload);
        const std::string selected = tilePayload(selection, a.id, inbox);
        // A fatal check, because the next line cuts off the prefix: on a text without it, the ids
        // would be read from the wrong place or substr would throw.
        ASSERT_EQ(selected.rfind(prefix, 0), 0u) << selected;
        EXPECT_EQ(payloadIDs(std::string_view(selected).substr(prefix.size())), selection);
        EXPECT_EQ(selected.find(' '), std::string::npos);
        // Dragging a tile outside the selection carries that photo alone. The selected photos b
        // and c must not travel with it.
        EXPECT_EQ(tilePayload({b.id, c.id}, a.id, inbox), prefix + a.id.toString());
        // A group's payload keeps the order it is given, c before a, with a comma and no space, so
        // the exact text can be compared.
        EXPECT_EQ(groupPayload({&c, &a}, inbox), prefix + c.id.toString() + "," + a.id.toString());
    }
    const std::string text = a.id.toString();
    // Ids are written with capital hexadecimal letters. The payload uses the same text, so a
    // change of case would change what is dragged.
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
        << text;
}

TEST(InboxTiles, PeriodFrameAndHelpTexts)
{
    const TimelinePeriod march(Date::fromUnix(1710496800), DropPrecision::month); // 15 March 2024
    const PhotoAsset first = makeAsset("IMG_1.jpg", "2024:03:01 00:00:00");
    // Midnight of 1 April is the first instant after March. The end of a period is exclusive,
    // while its start, the date of the first photo, is included.
    const PhotoAsset afterEnd = makeAsset("IMG_2.jpg", "2024:04:01 00:00:00");
    const PhotoAsset undated = makeAsset("IMG_3.jpg");
    const TileFacts inside = tileFacts(first, march);
    EXPECT_TRUE(inside.inPeriod);
    EXPECT_EQ(inside.helpText,
              "Pertenece al periodo seleccionado. Arrastra a otra fecha para reorganizarla.");
    // The frame is visible only as a colour, so the label puts it into words for screen readers.
    EXPECT_EQ(inside.accessibleLabel, "IMG_1.jpg, pertenece al periodo seleccionado, marco magenta");
    // An undated photo is outside every period, so it gets the same texts as one with a date that
    // does not fit.
    for (const PhotoAsset* outside : {&afterEnd, &undated}) {
        const TileFacts facts = tileFacts(*outside, march);
        EXPECT_FALSE(facts.inPeriod) << outside->relativePath;
        EXPECT_EQ(facts.helpText, "Arrastra a una fecha. Ctrl + clic permite seleccionar varias.");
        EXPECT_EQ(facts.accessibleLabel, facts.fileName);
    }
    // This photo was inside March above; with no period selected there is nothing to belong to,
    // and the frame goes away.
    EXPECT_FALSE(tileFacts(first, std::nullopt).inPeriod);
}

TEST(InboxLegend, CountsAndProgressTexts)
{
    // Only exactly 1 takes the singular, so 0 reads as a plural. The flag chooses between the
    // inbox wording and the one for catalog photos.
    EXPECT_EQ(countBadgeTitle(1, true), "1 pendiente");
    EXPECT_EQ(countBadgeTitle(0, true), "0 pendientes");
    EXPECT_EQ(countBadgeTitle(1, false), "1 foto");
    EXPECT_EQ(countBadgeTitle(0, false), "0 fotos");
    EXPECT_EQ(selectionCountText(1), "1 seleccionada");
    EXPECT_EQ(selectionCountText(2), "2 seleccionadas");
    EXPECT_EQ(legendHint(true), "Arrastra fotos a una fecha para organizarlas.");
    EXPECT_EQ(legendHint(false), "Selecciona un periodo en la línea de tiempo.");
    EXPECT_EQ(planProgressText(0.5), "Preparando vista previa · 50 %");
    // The percentage is cut, not rounded: 99.9 gives 99, so 100 % does not appear before the work
    // is complete.
    EXPECT_EQ(planProgressText(0.999), "Preparando vista previa · 99 %");
    EXPECT_EQ(planProgressText(0.29), "Preparando vista previa · 28 %"); // 28.999… cut, as the value is
    EXPECT_EQ(planProgressText(1.0), "Preparando vista previa · 100 %");
}

TEST(InboxEmptyStates, TheFirstRuleThatAppliesExplainsTheEmptyList)
{
    using Kind = InboxEmptyState;
    // The factories build the states a folder reading can be in. The partial and the complete one
    // are both finished readings; their different counts alone lead to different explanations
    // below.
    const FolderPreviewState loading = FolderPreviewState::loading(3, 10, 1);
    const FolderPreviewState partial = FolderPreviewState::ready(10, 7, 3, 0);
    const FolderPreviewState ready = FolderPreviewState::ready(10, 10, 0, 0);
    const FolderPreviewState stopped = FolderPreviewState::cancelled(4);
    const FolderPreviewState failed = FolderPreviewState::failed("No existe la carpeta.");
    struct Case
    {
        std::string query;
        bool inbox;
        FolderPreviewState scan;
        bool period;
        Kind expected;
    };
    // In the inbox scope a reading in progress comes first, even before a search without matches,
    // since photos may still arrive. Then comes the search, and then how the reading ended. The
    // period scope ignores the reading altogether: there a loading folder still gives noMatch, or
    // emptyPeriod once a period is chosen. A folder never read counts as up to date, like one read
    // in full.
    const Case cases[] = {
        {"", true, loading, false, Kind::reading},
        {"zzz", true, loading, false, Kind::reading},
        {"zzz", true, ready, false, Kind::noMatch},
        {"", true, partial, false, Kind::partialAccess},
        {"", true, ready, false, Kind::upToDate},
        {"", true, FolderPreviewState::idle(), false, Kind::upToDate},
        {"", true, stopped, false, Kind::stopped},
        {"", true, failed, false, Kind::failed},
        {"zzz", false, loading, false, Kind::noMatch},
        {"", false, ready, false, Kind::noPeriod},
        {"", false, loading, true, Kind::emptyPeriod},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseEmptyState(c.query, c.inbox, c.scan, c.period), c.expected)
            << "'" << c.query << "' " << c.inbox << " " << c.scan.statusText();
    }

    struct Content
    {
        Kind state;
        std::vector<std::string> lines;
        std::string button;
        EmptyStateAction action;
    };
    // Every state but upToDate has fixed lines or takes them from the reading. That one also
    // depends on the last argument, so it is checked separately after the loop.
    const Content contents[] = {
        {Kind::noMatch, {"No hay coincidencias con tu búsqueda."}, "", EmptyStateAction::none},
        {Kind::reading,
         {"Leyendo el buzón… Las fotos aparecerán conforme se encuentren."},
         "",
         EmptyStateAction::none},
        {Kind::failed,
         {"No se pudo leer la carpeta", "No existe la carpeta."},
         "Volver a elegir carpeta…",
         EmptyStateAction::chooseFolder},
        {Kind::partialAccess,
         {"Hay archivos o carpetas sin acceso.", "Vuelve a elegir la carpeta para autorizar su lectura."},
         "Elegir carpeta…",
         EmptyStateAction::chooseFolder},
        {Kind::stopped, {"La lectura se detuvo."}, "Reanudar lectura", EmptyStateAction::resumeReading},
        {Kind::noPeriod,
         {"Selecciona un año, mes, semana, día, hora o minuto en la línea de tiempo para consultar sus "
          "fotos."},
         "",
         EmptyStateAction::none},
        {Kind::emptyPeriod,
         {"No hay fotografías en este periodo. Vuelve al buzón para agregar algunas."},
         "",
         EmptyStateAction::none},
    };
    for (const Content& c : contents) {
        // The failed reading is passed for every row, so this also shows that its message appears
        // only in the failed state and does not leak into the others.
        const EmptyStateContent content = emptyStateContent(c.state, failed, false);
        EXPECT_EQ(content.lines, c.lines);
        EXPECT_EQ(content.buttonTitle, c.button);
        EXPECT_EQ(content.action, c.action);
    }
    // Both calls use the same state and the same reading. The last argument alone decides whether
    // the second line invites the user to choose a folder or says that the photos have left the
    // inbox.
    EXPECT_EQ(emptyStateContent(Kind::upToDate, ready, true).lines,
              (std::vector<std::string>{
                  "Buzón al día", "Elige una carpeta con fotografías o vídeos, como JPG, PNG o HEIC."}));
    // at() throws when the second line is missing, so a shorter text fails the test instead of
    // reading past the end.
    EXPECT_EQ(emptyStateContent(Kind::upToDate, ready, false).lines.at(1),
              "Las fotos organizadas ya salieron del buzón. Selecciona un periodo en la línea de tiempo para "
              "consultarlas.");
}

// The prompt, the status line and the empty state of the list area: the status line shows in the
// inbox scope whenever an inbox folder is set, also beside the failed state, and a remembered inbox
// that could not be found again explains itself instead of the prompt.
TEST(InboxListParts, TheStatusLineShowsWithAnInboxFolderAndALostInboxIsNotPromptedFor)
{
    using Kind = InboxEmptyState;
    const FolderPreviewState failed = FolderPreviewState::failed(
        "La carpeta no está disponible. Conecta el disco o vuelve a elegir su ubicación. Tu organización "
        "se conserva.");
    // Not told apart by its words: a failed reading without an inbox folder is what marks a
    // remembered inbox that was lost, while an idle one means that none was chosen.
    const FolderPreviewState lost =
        FolderPreviewState::failed("Vuelve a elegir tu buzón para reconectar la carpeta: /home/al/Buzón");
    const FolderPreviewState ready = FolderPreviewState::ready(3, 3, 0, 0);
    struct Case
    {
        const char* what;
        bool inbox, hasFolder;
        FolderPreviewState scan;
        bool listEmpty;
        std::string query;
        bool prompt, status;
        // Empty when the list area needs no explanation, either because photos are listed or
        // because the folder prompt takes its place.
        std::optional<Kind> empty;
    };
    // The prompt needs three things together: the inbox scope, no folder and no failure. The
    // status line needs only the scope and a folder, so it still reports the failure when a search
    // without matches takes the empty state. Photos already listed suppress the empty state even
    // after a failure. In the period scope the inbox adds nothing, whatever its reading says.
    const Case cases[] = {
        {"no inbox chosen", true, false, FolderPreviewState::idle(), true, "", true, false, std::nullopt},
        {"remembered inbox not found", true, false, lost, true, "", false, false, Kind::failed},
        {"inbox gone while shown", true, true, failed, true, "", false, true, Kind::failed},
        {"failed after some photos", true, true, failed, false, "", false, true, std::nullopt},
        {"failed, search finds nothing", true, true, failed, true, "zzz", false, true, Kind::noMatch},
        {"read, photos listed", true, true, ready, false, "", false, true, std::nullopt},
        {"read, nothing left", true, true, ready, true, "", false, true, Kind::upToDate},
        {"period scope, no inbox", false, false, failed, true, "", false, false, Kind::noPeriod},
    };
    for (const Case& c : cases) {
        // The last argument stays false for all rows, which is what turns the period row into
        // noPeriod instead of emptyPeriod.
        const InboxListParts parts =
            inboxListParts(c.inbox, c.hasFolder, c.scan, c.listEmpty, c.query, false);
        EXPECT_EQ(parts.folderPrompt, c.prompt) << c.what;
        EXPECT_EQ(parts.folderStatus, c.status) << c.what;
        EXPECT_EQ(parts.emptyState, c.empty) << c.what;
    }
}

TEST(InboxFolderStatus, NamesThatAreNotUtf8AreCountedWithWhyAndWhatToDo)
{
    struct Case
    {
        FolderPreviewState scan;
        std::string text;
    };
    // The last two numbers of a finished reading are the files and the folders left out for their
    // names; the earlier four play no part in this text. Verb, adjective and pronoun agree with
    // what is counted, so a lone folder gives "Renómbrala". One file and one folder make two
    // things, which takes the plural, and the masculine form because they are mixed. With both
    // counts at zero the text is empty.
    const Case cases[] = {
        {FolderPreviewState::ready(4, 4, 0, 0), ""},
        {FolderPreviewState::ready(4, 4, 0, 0, 1, 0),
         "1 archivo no se muestra: su nombre no es UTF-8 válido. Renómbralo para organizarlo."},
        {FolderPreviewState::ready(4, 3, 1, 0, 3, 0),
         "3 archivos no se muestran: sus nombres no son UTF-8 válidos. Renómbralos para organizarlos."},
        {FolderPreviewState::ready(0, 0, 0, 0, 0, 1),
         "1 carpeta no se muestra: su nombre no es UTF-8 válido. Renómbrala para organizar sus fotos."},
        {FolderPreviewState::ready(0, 0, 0, 0, 0, 2), "2 carpetas no se muestran: sus nombres no son UTF-8 "
                                                      "válidos. Renómbralas para organizar sus fotos."},
        {FolderPreviewState::ready(4, 4, 0, 0, 1, 1),
         "1 archivo y 1 carpeta no se muestran: sus nombres no son UTF-8 válidos. Renómbralos para "
         "organizarlos."},
        // Only a finished reading knows them.
        {FolderPreviewState::loading(1, 4, 1), ""},
        {FolderPreviewState::cancelled(1), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nonUtf8NamesText(c.scan), c.text) << c.scan.statusText();
    }
    // The status line itself counts what is listed, as before.
    EXPECT_EQ(FolderPreviewState::ready(4, 4, 0, 0, 1, 1).statusText(), "4 archivos encontrados");
}

TEST(InboxFolderBar, OnlyAWholeLeadingHomeFolderIsShortened)
{
    struct Case
    {
        const char* path;
        const char* home;
        const char* shown;
    };
    // Home must match whole path components from the start: "/home/al" is also the beginning of
    // "/home/alba" as text, but not as a folder, and a later occurrence does not count. A slash at
    // the end of home makes no difference. A home of "/" or an empty one shortens nothing;
    // otherwise every absolute path would begin with "~".
    const Case cases[] = {
        {"/home/al/Fotos", "/home/al", "~/Fotos"},
        {"/home/alba/Fotos", "/home/al", "/home/alba/Fotos"},
        {"/home/al", "/home/al", "~"},
        {"/home/al/Fotos", "/home/al/", "~/Fotos"},
        {"/media/home/al/Fotos", "/home/al", "/media/home/al/Fotos"},
        {"/srv/home/al/x/home/al", "/home/al", "/srv/home/al/x/home/al"},
        {"/home/al/Fotos", "/", "/home/al/Fotos"},
        {"/home/al/Fotos", "", "/home/al/Fotos"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(abbreviateHome(c.path, c.home), c.shown) << c.path << " in " << c.home;
    }
    const std::filesystem::path inbox = "/home/al/Buzón";
    const std::filesystem::path library = "/home/al/Fotos";
    // The flag alone chooses the folder: both are set here, and only the one for the current scope
    // is shown.
    EXPECT_EQ(folderBarText(true, inbox, library, "/home/al"), "~/Buzón");
    EXPECT_EQ(folderBarText(false, inbox, library, "/home/al"), "~/Fotos");
    // A missing folder is reported as such even though the other one is set. Falling back to that
    // one would show the wrong place for the scope.
    EXPECT_EQ(folderBarText(true, std::nullopt, library, "/home/al"), "Ninguna carpeta elegida");
    EXPECT_EQ(folderBarText(false, inbox, std::nullopt, "/home/al"), "Ninguna carpeta elegida");
}

TEST(InboxControls, AutomaticMenuAndReadingControl)
{
    EXPECT_TRUE(automaticArrangementEnabled({false, false, false, false}));
    // Each state sets exactly one of the four flags, so every flag is shown to block the menu by
    // itself.
    for (const InboxControlState blocked :
         {InboxControlState{true, false, false, false}, InboxControlState{false, true, false, false},
          InboxControlState{false, false, true, false}, InboxControlState{false, false, false, true}}) {
        EXPECT_FALSE(automaticArrangementEnabled(blocked));
    }
    // A narrower rule than the one for the menu: the first two flags do not count even together,
    // while either of the last two is enough to block.
    EXPECT_TRUE(fileWorkEnabled({true, true, false, false})) << "reading does not block the folder button";
    EXPECT_FALSE(fileWorkEnabled({false, false, true, false}));
    EXPECT_FALSE(fileWorkEnabled({false, false, false, true}));
    // A reading in progress always offers to stop it, whatever the second argument is. That
    // argument matters only when nothing is being read, where it decides between reloading and no
    // control at all.
    EXPECT_EQ(readingControl(true, false), ReadingControl::stop);
    EXPECT_EQ(readingControl(true, true), ReadingControl::stop);
    EXPECT_EQ(readingControl(false, true), ReadingControl::reload);
    EXPECT_EQ(readingControl(false, false), ReadingControl::none);
    // The count is part of the title even at zero, so the entry keeps its form when nothing is
    // selected.
    EXPECT_EQ(onlySelectedTitle(0), "Solo seleccionadas (0)");
    EXPECT_EQ(wholeInboxTitle(12), "Todo el buzón (12)");
}

} // namespace
} // namespace ulv
