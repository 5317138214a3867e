#pragma once

// Date pickers typed into. Qt's date field puts the cursor where the user clicks, so a year of four
// digits takes no other digit until it is selected by hand; a click on a part of the date (day,
// month, year) selects that part instead, and what is typed then replaces it, also when the click
// gave the field its focus (a field focused by the activation of its window selects its day). Main
// thread.

class QDateTimeEdit;

namespace ulv::design {

// A click on a part of the picker's date selects that part (a drag still selects what it covers).
void selectPartOnClick(QDateTimeEdit& picker);

} // namespace ulv::design
