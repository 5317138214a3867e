#pragma once

// A file dialog's explanation written inside it, in full: a window title is cut to the width of
// the title bar, and the sentence that says what choosing a folder will do must be read whole.
// Main thread.

class QFileDialog;
class QString;

namespace ulv::design {

// Makes `dialog` Qt's own dialog (a native one has no room for it) and shows `message` as plain,
// wrapped text above its folders and files.
void showFileDialogMessage(QFileDialog& dialog, const QString& message);

} // namespace ulv::design
