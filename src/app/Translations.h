#pragma once

// The program speaks Spanish in Qt's own texts too: the file dialogs, the standard buttons and the
// text fields' menus take Qt's Spanish translations (Debian's qt6-translations-l10n), dates that Qt
// formats (date pickers, QLocale) use the program's locale, es_MX, and the file dialogs list sizes,
// kinds and dates in Spanish (design/SpanishFileFacts.h) whatever the system's locale. Main thread,
// after the QApplication exists and before the first window.

namespace ulv::app {

// Installs the translations that are found, sets the default locale and watches for file dialogs.
// Returns false when Qt's Spanish translations are missing (the program then shows Qt's English
// texts, nothing else fails).
bool installSpanishTranslations();

} // namespace ulv::app
