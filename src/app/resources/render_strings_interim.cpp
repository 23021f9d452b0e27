// INTERIM: the texts the score renderer loads; the shell's whole string table
// replaces this.
#include "app/resources/render_strings_interim.h"

#include "platform/user_resources.h"

// Registers in a single call the texts used when score pages are drawn: page labels, edit hints
// and display error messages. The same ids appear with the same wording in RegisterStringTable, so
// a changed text has to be changed in both places.
void RegisterRenderStringsInterim() {
    // The space at the end of "Page " and the text that is a single space are deliberate content:
    // they separate pieces joined into one line, and trimming them would run the words together.
    platform::user::RegisterStrings({
        {10190, u"+"},
        {10191, u"-"},
        {10043,
         u"This page cannot be edited - either it was not fully read or was created using an "
         u"earlier version of Glyphora"},
        {10044, u"Click on page to edit"},
        {10090, u"of"},
        {10139, u"DISPLAY PROBLEM: Cannot allocate heap object for bitmap."},
        {10140, u"DISPLAY PROBLEM: Cannot allocate heap memory for bitmap."},
        {10141, u"DISPLAY PROBLEM: Cannot create device context."},
        {10142, u"DISPLAY PROBLEM: Cannot create DIB section."},
        {10143, u"DISPLAY PROBLEM: Cannot select bitmap object into current DC."},
        {10144, u"DISPLAY PROBLEM: The page could not be drawn."},
        {10183, u" "},
        {10204, u"Page "},
    });
}
