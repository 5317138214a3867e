#pragma once

// The frame of every sheet of the program: a window-modal dialog over its parent window, shown with
// open() (it never blocks the event loop), a single leading-aligned column of fixed width on the canvas
// colour, with the title at the top. The sheet follows its parent window's appearance. Closing it in
// any way (its buttons, Escape, the window manager) emits finished(); whoever opened it resets its
// binding there. Main thread.

#include <QDialog>

#include <optional>

class QVBoxLayout;

namespace ulv::design {

class UlvaraLabel;

class SheetFrame : public QDialog
{
public:
    // `width` in pixels; a height fixes the sheet's height too (otherwise it follows its content).
    SheetFrame(QWidget* parent, int width, std::optional<int> height = std::nullopt);

    // The column: 28 pixels of margin, 20 between elements, leading-aligned.
    QVBoxLayout* column() const { return m_column; }
    // Adds the title at the current end of the column (plain text) and names the dialog after it.
    UlvaraLabel* addTitle(const QString& title, double pixelSize = 26);

    // Shows the sheet window-modal without waiting for it.
    void present();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
};

} // namespace ulv::design
