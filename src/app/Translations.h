#pragma once

// The program speaks Spanish in Qt's own texts too: the file dialogs, the standard buttons and the
// text fields' menus take Qt's Spanish translations (Debian's qt6-translations-l10n), and dates that
// Qt formats (date pickers, QLocale) use the program's locale, es_MX. Main thread, after the
// QApplication exists and before the first window.

namespace ulv::app {

// Installs the translations that are found and sets the default locale. Returns false when Qt's
// Spanish translations are missing (the program then shows Qt's English texts, nothing else fails).
bool installSpanishTranslations();

} // namespace ulv::app
